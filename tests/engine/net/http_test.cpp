// The HTTP client against loopback HTTP and HTTPS servers started here, with a certificate
// authority made for the run by the openssl tool.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/net/HttpClient.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/sched/Scheduler.h"
#include "support/Loopback.h"

namespace fs = std::filesystem;
using engine::network::HttpClient;
using engine::network::HttpOptions;
using engine::network::HttpRequest;
using engine::network::HttpResponse;

namespace {

// What a completion saw.
struct Outcome {
    bool ok = false;
    long code = 0;
    std::string body;
    std::string error;
    std::string tag;
    // Compared with the test's own thread to show where the completion ran.
    std::thread::id thread;
    unsigned frame = 0;
    // Read while the completion runs; stays 0 for a request without a target.
    uint32_t targetRefs = 0;
};

// A response target that tells when it is freed.
class Target : public engine::Ref {
public:
    // The flag is written from the destructor, so it has to outlive the last reference to the
    // target. It may be null.
    explicit Target(bool* freed) : freed_(freed) {}
    ~Target() override {
        if (freed_) *freed_ = true;
    }

private:
    bool* freed_;
};

// Gives the same bytes for the same n, so the server and the checks can build the body separately.
std::string binaryBody(size_t n) {
    std::string s(n, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 256 makes neighbouring blocks differ, so a
    // lost or repeated block shows. Byte 256 is (1792 + 1) & 0xFF = 1, while byte 0 is 0.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    // Zero bytes spread through the body reveal code that treats it as a C string.
    for (size_t i = 0; i < n; i += 97) s[i] = '\0';
    return s;
}

// Routes shared by the plain and the TLS server.
struct Routes {
    // Raised on server threads and read by the test thread, hence atomic. It counts over the whole
    // suite, so a test compares it with a value taken earlier.
    std::atomic<int> slowStarted{0};
    std::atomic<int> generation{0};  // bumped after each test: slow handlers give up

    void install(httplib::Server& s) {
        s.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
            size_t n = req.has_param("n") ? std::stoul(req.get_param_value("n")) : 70000;
            res.set_content(binaryBody(n), "application/octet-stream");
        });
        s.Get("/chunked", [](const httplib::Request& req, httplib::Response& res) {
            size_t n = std::stoul(req.get_param_value("n"));
            res.set_chunked_content_provider("application/octet-stream", [n](size_t, httplib::DataSink& sink) {
                std::string body = binaryBody(n);
                for (size_t off = 0; off < n; off += 1000)
                    sink.write(body.data() + off, std::min<size_t>(1000, n - off));
                sink.done();
                return true;
            });
        });
        s.Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        s.Get("/redirect",
              [](const httplib::Request& req, httplib::Response& res) { res.set_redirect(req.get_param_value("to")); });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get("/cookie", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=secret; Path=/");
            res.set_redirect("/headers");
        });
        s.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
            std::string out;
            for (const auto& [k, v] : req.headers) out += k + ": " + v + "\n";
            res.set_content(out, "text/plain");
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            const int gen = generation.load();
            ++slowStarted;
            for (int i = 0; i < 1000 && generation.load() == gen; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
    }
};

using loopback::ClosedPort;
using loopback::Pki;
using loopback::RunningServer;

class HttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new Pki;
        pki_->make();
        routes_ = new Routes;
        plain_ = new RunningServer;
        tls_ = new RunningServer;
        other_ = new RunningServer;
        const auto install = [](httplib::Server& s) { routes_->install(s); };
        plain_->start(std::make_unique<httplib::Server>(), install);
        if (pki_->ok) {
            const std::string d = pki_->dir.string();
            tls_->start(std::make_unique<httplib::SSLServer>((d + "/server.pem").c_str(), (d + "/server.key").c_str()),
                        install);
            other_->start(std::make_unique<httplib::SSLServer>((d + "/other.pem").c_str(), (d + "/other.key").c_str()),
                          install);
        }
    }
    static void TearDownTestSuite() {
        routes_->generation++;
        for (RunningServer* s : {plain_, tls_, other_}) {
            s->stop();
            delete s;
        }
        delete routes_;
        pki_->remove();
        delete pki_;
    }

    void SetUp() override {
        ++testsStarted_;
        ASSERT_GT(plain_->port, 0) << "the loopback server did not start";
        engine::bootHeadless();
        client_ = HttpClient::getInstance();
        HttpOptions o;
        o.connectTimeoutMs = 3000;
        o.totalTimeoutMs = 5000;
        client_->setOptions(o);
    }
    void TearDown() override {
        HttpClient::destroyInstance();
        routes_->generation++;
        engine::Director::reset();
    }

    static std::string http(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(plain_->port) + path;
    }
    static std::string https(const std::string& path, const std::string& host = "127.0.0.1") {
        return "https://" + host + ":" + std::to_string(tls_->port) + path;
    }

    void setOptions(const std::function<void(HttpOptions&)>& edit) {
        // Starts from the current options, so an edit changes only the fields it touches and keeps
        // the timeouts from SetUp.
        HttpOptions o = client_->options();
        edit(o);
        client_->setOptions(o);
    }

    // Sends a GET whose completion stores into `out`.
    void get(const std::string& url, std::optional<Outcome>& out, engine::Ref* target = nullptr,
             const std::string& tag = "t", size_t cap = 0) {
        HttpRequest* r = HttpRequest::create();
        r->setRequestType(HttpRequest::Type::GET);
        r->setUrl(url);
        r->setMaxBodyBytes(cap);
        r->setTag(tag);
        r->setResponseCallback(target, [&out](HttpClient*, HttpResponse* resp) {
            Outcome o;
            o.ok = resp->isSucceed();
            o.code = resp->getResponseCode();
            o.body.assign(resp->getResponseData()->begin(), resp->getResponseData()->end());
            o.error = resp->getErrorBuffer();
            o.tag = resp->getHttpRequest()->getTag();
            o.thread = std::this_thread::get_id();
            o.frame = engine::Director::getInstance()->frameCount();
            if (engine::Ref* t = resp->getHttpRequest()->getTarget()) o.targetRefs = t->referenceCount();
            out = o;
        });
        client_->send(r);
    }

    // Steps frames (with a little real time between them) until `done` or a wall-clock limit.
    static bool stepUntil(const std::function<bool()>& done, double seconds = 8) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            engine::stepFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    Outcome fetch(const std::string& url, size_t cap = 0) {
        std::optional<Outcome> out;
        get(url, out, nullptr, "t", cap);
        EXPECT_TRUE(stepUntil([&] { return out.has_value(); })) << url;
        return out.value_or(Outcome{});
    }

    static inline int testsStarted_ = 0;  // in this process
    static Pki* pki_;
    static Routes* routes_;
    static RunningServer *plain_, *tls_, *other_;
    // Points at the shared instance and goes stale when that is destroyed. A test that destroys
    // the client has to fetch it again before using the helpers, which go through this pointer.
    HttpClient* client_ = nullptr;
};

Pki* HttpTest::pki_ = nullptr;
Routes* HttpTest::routes_ = nullptr;
RunningServer* HttpTest::plain_ = nullptr;
RunningServer* HttpTest::tls_ = nullptr;
RunningServer* HttpTest::other_ = nullptr;

TEST_F(HttpTest, BodyArrivesByteForByteOnTheMainThreadInALaterFrame) {
    std::vector<std::string> observed;
    client_->setSendObserver([&](const HttpRequest& r) { observed.push_back(r.getTag() + " " + r.getUrl()); });
    std::optional<Outcome> out;
    const unsigned sentFrame = engine::Director::getInstance()->frameCount();
    get(http("/bytes?n=70000"), out, nullptr, "getHttp_handshake");
    EXPECT_FALSE(out.has_value());  // never inside send
    // A request counts as pending from send until its completion.
    EXPECT_EQ(client_->pendingCount(), 1u);
    ASSERT_TRUE(stepUntil([&] { return out.has_value(); }));
    EXPECT_TRUE(out->ok);
    EXPECT_EQ(out->code, 200);
    EXPECT_EQ(out->error, "");
    EXPECT_EQ(out->tag, "getHttp_handshake");
    EXPECT_EQ(out->body.size(), 70000u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 70000 bytes.
    EXPECT_TRUE(out->body == binaryBody(70000));  // NUL bytes included
    EXPECT_EQ(out->thread, std::this_thread::get_id());
    // Equality is allowed: the pump can deliver in the very next step, before the frame counter
    // has moved on.
    EXPECT_GE(out->frame, sentFrame);
    EXPECT_EQ(client_->pendingCount(), 0u);
    EXPECT_EQ(observed, std::vector<std::string>{"getHttp_handshake " + http("/bytes?n=70000")});

    EXPECT_EQ(fetch(http("/bytes?n=0")).body, "");
}

// libcurl (and the TLS libraries behind it) is opened when the first request is made: a client
// made, configured and pumped for frames without a request leaves it unopened.
TEST_F(HttpTest, LibcurlIsOpenedByTheFirstRequestAlone) {
    const auto opened = [] {
        void* lib = dlopen("libcurl.so.4", RTLD_NOLOAD | RTLD_LAZY);
        if (lib) dlclose(lib);
        return lib != nullptr;
    };
    // Run alone (as ctest runs each test): no earlier test of the process has made a request.
    if (testsStarted_ > 1) GTEST_SKIP() << "earlier tests of this process made requests";
    engine::stepFrames(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened());
    EXPECT_EQ(fetch(http("/bytes?n=10")).body.size(), 10u);
    EXPECT_TRUE(opened());
}

TEST_F(HttpTest, RequestSentDuringAFrameCompletesInALaterFrame) {
    // The sender runs inside a frame, after that frame's pump; by the end of the frame the reply
    // is surely in. It must still wait for the next frame's pump.
    std::optional<Outcome> out, slow;
    unsigned sentFrame = 0;
    // Serves only as a unique address for the scheduler to file the callback under.
    int dummy = 0;
    engine::Director::getInstance()->getScheduler()->scheduleOnce(
        [&](float) {
            sentFrame = engine::Director::getInstance()->frameCount();
            get(http("/text"), out);
            // Holds the frame open long enough for the loopback reply to arrive while it is still
            // running.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        },
        &dummy, 0.05f, false, "send");
    get(http("/slow"), slow);
    ASSERT_TRUE(stepUntil([&] { return out.has_value(); }));
    // Strictly greater, unlike the check for a request sent between frames, because this frame's
    // pump had already run at the time of sending.
    EXPECT_GT(out->frame, sentFrame);
    EXPECT_EQ(out->body, "hello");
    EXPECT_FALSE(slow.has_value());
}

TEST_F(HttpTest, TargetIsRetainedUntilTheCompletionHasRun) {
    bool freed = false;
    auto* target = new Target(&freed);
    std::optional<Outcome> out;
    get(http("/text"), out, target);
    // One reference is the test's own and the other belongs to the request.
    EXPECT_EQ(target->referenceCount(), 2u);
    target->release();  // the request now holds the only reference
    EXPECT_FALSE(freed);
    ASSERT_TRUE(stepUntil([&] { return out.has_value(); }));
    EXPECT_EQ(out->targetRefs, 1u);  // alive during the completion
    // One more full frame, so that the hold on the request and its target has surely ended.
    engine::stepFrames(1);
    EXPECT_TRUE(freed);  // released once the completion's frame is over
}

TEST_F(HttpTest, TransportFailuresReportAnError) {
    struct Case {
        const char* name;
        std::string url;
        // Null means the case runs with the options from SetUp.
        std::function<void(HttpOptions&)> options;
        // A part of the expected message. Some entries leave out the first letter, as in "onnect",
        // so that either capitalisation matches.
        std::string errorHas;
    };
    const ClosedPort closed;
    const std::vector<Case> cases = {
        {"refused", closed.url() + "/", nullptr, "onnect"},
        {"timeout", http("/slow"), [](HttpOptions& o) { o.totalTimeoutMs = 300; }, "timed out"},
        {"ftp scheme", "ftp://127.0.0.1:" + std::to_string(plain_->port) + "/x", nullptr, "ftp"},
        {"file scheme", "file:///etc/hostname", nullptr, "file"},
        {"redirect to file", http("/redirect?to=file:///etc/hostname"), nullptr, "file"},
        {"redirect to ftp", http("/redirect?to=ftp://127.0.0.1/x"), nullptr, "ftp"},
        {"redirect loop", http("/loop"), [](HttpOptions& o) { o.maxRedirects = 3; }, "edirect"},
        {"not a url", "::not a url::", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved and put back around each fetch, so a short timeout or a low redirect limit does
        // not leak into the next case.
        HttpOptions saved = client_->options();
        if (c.options) setOptions(c.options);
        Outcome o = fetch(c.url);
        client_->setOptions(saved);
        EXPECT_FALSE(o.ok);
        EXPECT_NE(o.error, "");
        EXPECT_NE(o.error.find(c.errorHas), std::string::npos) << o.error;
        EXPECT_EQ(o.body, "");
    }
}

TEST_F(HttpTest, RedirectsWithinHttpAreFollowed) {
    Outcome o = fetch(http("/redirect?to=/text"));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.code, 200);
    EXPECT_EQ(o.body, "hello");
    // Without test certificates only the plain part runs; the certificate test is the one that
    // fails in that case.
    if (tls_->port > 0) {
        // The test authority is not among the system roots, so without this the https target would
        // fail for its certificate and say nothing about redirects.
        setOptions([&](HttpOptions& op) { op.extraCaFile = pki_->ca().string(); });
        Outcome s = fetch(http("/redirect?to=" + https("/text")));
        EXPECT_TRUE(s.ok) << s.error;
        EXPECT_EQ(s.body, "hello");
        // The other way, from https down to plain http, is refused.
        Outcome down = fetch(https("/redirect?to=" + http("/text")));
        EXPECT_FALSE(down.ok);
        EXPECT_EQ(down.body, "");
        EXPECT_NE(down.error, "");
        // Shows that the refusal above comes from the change of scheme and not from redirects out
        // of https in general.
        Outcome within = fetch(https("/redirect?to=" + https("/text")));
        EXPECT_TRUE(within.ok) << within.error;
    }
}

TEST_F(HttpTest, BodyOverTheCapFails) {
    setOptions([](HttpOptions& o) { o.maxBodyBytes = 1000; });
    struct Case {
        const char* path;
        bool ok;
    };
    const Case cases[] = {
        {"/bytes?n=1000", true},
        {"/bytes?n=1001", false},  // declared length
        {"/chunked?n=1000", true},
        {"/chunked?n=5000", false},  // no declared length: stopped while arriving
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Outcome o = fetch(http(c.path));
        EXPECT_EQ(o.ok, c.ok);
        if (c.ok) {
            EXPECT_TRUE(o.body == binaryBody(1000));
        } else {
            EXPECT_EQ(o.error, "response body over 1000 bytes");
            EXPECT_EQ(o.body, "");
        }
    }
}

// A request's own cap holds below the client's, on the network and for a responder's replies; one
// above the client's does not raise it.
TEST_F(HttpTest, ARequestsOwnBodyCapHoldsBelowTheClients) {
    setOptions([](HttpOptions& o) { o.maxBodyBytes = 1000; });
    struct Case {
        const char* path;
        size_t cap;
        const char* error;  // "" when it succeeds
    };
    const Case cases[] = {
        {"/bytes?n=500", 500, ""},
        {"/bytes?n=501", 500, "response body over 500 bytes"},     // declared length
        {"/chunked?n=5000", 500, "response body over 500 bytes"},  // stopped while arriving
        {"/bytes?n=1001", 2000, "response body over 1000 bytes"},  // the client's cap stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Outcome o = fetch(http(c.path), c.cap);
        EXPECT_EQ(o.ok, *c.error == '\0');
        EXPECT_EQ(o.error, c.error);
        if (o.ok) { EXPECT_EQ(o.body.size(), 500u); }
    }
    client_->setResponder([](const HttpRequest&) {
        return std::optional<engine::network::HttpReply>(
            engine::network::HttpReply{true, 200, std::vector<char>(501, 'x'), ""});
    });
    Outcome made = fetch(http("/anything"), 500);
    EXPECT_FALSE(made.ok);
    EXPECT_EQ(made.error, "response body over 500 bytes");
    EXPECT_EQ(made.body, "");
    client_->setResponder(nullptr);
}

TEST_F(HttpTest, NonSuccessStatusIsReportedWithItsCodeAndBody) {
    Outcome o = fetch(http("/missing"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, 404);
    // Unlike a transport failure or a body over the cap, a bad status still delivers what the
    // server sent.
    EXPECT_EQ(o.body, "nope");
    EXPECT_EQ(o.error, "HTTP status 404");
}

TEST_F(HttpTest, NoCookiesAndNoUserAgentAreSent) {
    Outcome o = fetch(http("/cookie"));
    ASSERT_TRUE(o.ok) << o.error;
    // Shows that the redirect was followed and the header list really came back; without it the
    // absence checks below could pass on an empty body.
    EXPECT_NE(o.body.find("Host: 127.0.0.1"), std::string::npos) << o.body;
    EXPECT_EQ(o.body.find("Cookie"), std::string::npos) << o.body;
    EXPECT_EQ(o.body.find("User-Agent"), std::string::npos) << o.body;
    EXPECT_EQ(o.body.find("Referer"), std::string::npos) << o.body;
}

TEST_F(HttpTest, ProxyVariablesAreIgnored) {
    // The variable is set while no client exists and the next one is made afterwards, so a client
    // that reads it at start-up is covered as well as one that reads it for each request.
    HttpClient::destroyInstance();
    // Nothing listens on this port, so a request sent through the proxy would fail.
    const ClosedPort proxy;
    ::setenv("http_proxy", proxy.url().c_str(), 1);
    client_ = HttpClient::getInstance();
    Outcome o = fetch(http("/text"));
    // The client goes away before the variable is removed, and both happen before the checks, so
    // the environment is restored whatever they find.
    HttpClient::destroyInstance();
    ::unsetenv("http_proxy");
    client_ = HttpClient::getInstance();
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.body, "hello");
}

TEST_F(HttpTest, TlsIsVerifiedAgainstTheSystemRootsAndTheExtraCa) {
    ASSERT_TRUE(pki_->ok) << "openssl could not make the test certificates";
    ASSERT_GT(tls_->port, 0);
    // Runs before the extra authority is set, so the system roots alone have to turn the
    // certificate down.
    Outcome untrusted = fetch(https("/text"));
    EXPECT_FALSE(untrusted.ok);
    EXPECT_NE(untrusted.error.find("certificate"), std::string::npos) << untrusted.error;
    EXPECT_EQ(untrusted.body, "");

    setOptions([&](HttpOptions& o) { o.extraCaFile = pki_->ca().string(); });
    // The server certificate has to be valid for the address as well as for the name.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        Outcome trusted = fetch(https("/bytes?n=3000", host));
        EXPECT_TRUE(trusted.ok) << host << ": " << trusted.error;
        EXPECT_TRUE(trusted.body == binaryBody(3000)) << host;
    }
    // Signed by the trusted CA but for another name.
    Outcome wrongName = fetch("https://127.0.0.1:" + std::to_string(other_->port) + "/text");
    EXPECT_FALSE(wrongName.ok);
    EXPECT_NE(wrongName.error, "");

    // An unreadable CA file is logged and leaves only the system roots.
    setOptions([&](HttpOptions& o) { o.extraCaFile = (pki_->dir / "absent.pem").string(); });
    // The same URL worked a moment ago with the right file, so this also shows that the earlier
    // authority does not linger after the option changes.
    EXPECT_FALSE(fetch(https("/text")).ok);
}

TEST_F(HttpTest, ShutdownWithARequestInFlightIsPromptAndDropsTheCompletion) {
    bool freed = false;
    auto* target = new Target(&freed);
    std::optional<Outcome> out;
    // Taken before sending, because earlier tests have already raised the counter.
    const int started = routes_->slowStarted.load();
    get(http("/slow"), out, target);
    target->release();
    // The frame's pool lets go of the request made above, so from here on only the client keeps
    // it (and the target). Without this frame the server may already be in the handler when
    // stepUntil first looks, no frame runs, and the pool, not the client, still holds the target.
    engine::stepFrames(1);
    EXPECT_FALSE(freed);
    // Waits until the server is inside the handler, so the shutdown really meets a transfer in
    // progress.
    ASSERT_TRUE(stepUntil([&] { return routes_->slowStarted.load() > started; }));
    EXPECT_EQ(client_->pendingCount(), 1u);

    auto t0 = std::chrono::steady_clock::now();
    HttpClient::destroyInstance();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Far below the handler's 10 s, so a shutdown that waited for the reply would fail, with room
    // left for a slow machine.
    EXPECT_LT(took, 5.0);  // the server holds the reply for 10 s
    EXPECT_TRUE(freed);    // released by the shutdown, on this thread

    client_ = HttpClient::getInstance();
    EXPECT_EQ(client_->pendingCount(), 0u);
    // Gives a completion that wrongly survived the shutdown several frames in which to show up.
    engine::stepFrames(10);
    EXPECT_FALSE(out.has_value());
}

TEST_F(HttpTest, ConcurrentRequestsAllComplete) {
    // Sized once and never resized, because the completions hold references to its elements.
    std::vector<std::optional<Outcome>> outs(6);
    // Each request asks for a different size, from 1000 to 6000 bytes, so replies handed to the
    // wrong completion would be noticed.
    for (size_t i = 0; i < outs.size(); ++i) get(http("/bytes?n=" + std::to_string(1000 * (i + 1))), outs[i]);
    EXPECT_EQ(client_->pendingCount(), outs.size());
    ASSERT_TRUE(stepUntil([&] {
        for (auto& o : outs)
            if (!o) return false;
        return true;
    }));
    for (size_t i = 0; i < outs.size(); ++i) EXPECT_TRUE(outs[i]->body == binaryBody(1000 * (i + 1))) << i;
}

TEST_F(HttpTest, CompletionMaySendAndDestroyTheClient) {
    std::optional<Outcome> second;
    bool firstRan = false;
    HttpRequest* r = HttpRequest::create();
    r->setUrl(http("/text"));
    r->setResponseCallback(nullptr, [&](HttpClient* c, HttpResponse*) {
        firstRan = true;
        get(http("/bytes?n=10"), second);
        // Only the request just sent is counted; the one whose completion is running has already
        // left the count.
        EXPECT_EQ(c->pendingCount(), 1u);
    });
    client_->send(r);
    ASSERT_TRUE(stepUntil([&] { return second.has_value(); }));
    EXPECT_TRUE(firstRan);

    // A completion that shuts the client down: the slower request still in flight never completes.
    std::optional<Outcome> dropped;
    bool destroyed = false;
    HttpRequest* k = HttpRequest::create();
    k->setUrl(http("/text"));
    k->setResponseCallback(nullptr, [&](HttpClient*, HttpResponse*) {
        // Destroys the client from within its own delivery, so the code that called this
        // completion has to cope with the instance being gone when it returns.
        HttpClient::destroyInstance();
        destroyed = true;
    });
    client_->send(k);
    get(http("/slow"), dropped);
    ASSERT_TRUE(stepUntil([&] { return destroyed; }));
    engine::stepFrames(10);
    EXPECT_FALSE(dropped.has_value());
    // The completion destroyed the instance client_ pointed to.
    client_ = HttpClient::getInstance();
}

// Names under .invalid never resolve, so any answer here can only have come from the responder.
TEST_F(HttpTest, ResponderAnswersWithoutTheNetwork) {
    bool hold = true;
    std::vector<std::string> asked, observed;
    client_->setSendObserver([&](const HttpRequest& r) { observed.push_back(r.getUrl()); });
    client_->setResponder([&](const HttpRequest& r) -> std::optional<engine::network::HttpReply> {
        asked.push_back(r.getUrl());
        // Returning nullopt leaves the request pending, and it is asked about again in later
        // frames until a reply is given.
        if (r.getUrl().find("later") != std::string::npos && hold) return std::nullopt;
        engine::network::HttpReply reply;
        reply.code = 201;
        reply.body = {'[', '\0', ']'};
        return reply;
    });
    std::optional<Outcome> now, later;
    bool freed = false;
    auto* target = new Target(&freed);
    const unsigned sent = engine::Director::getInstance()->frameCount();
    get("https://promo.invalid/now", now, target);
    get("https://promo.invalid/later", later);
    target->release();
    EXPECT_TRUE(asked.empty());  // never inside send
    engine::stepFrames(1);
    ASSERT_TRUE(now.has_value());
    // The pump runs before the frame counter goes up, so a reply given in the first step carries
    // the same number as the moment of sending.
    EXPECT_EQ(now->frame, sent);
    EXPECT_TRUE(now->ok);
    EXPECT_EQ(now->code, 201);
    // The length is given because the body has a NUL in the middle.
    EXPECT_EQ(now->body, std::string("[\0]", 3));
    EXPECT_EQ(now->targetRefs, 1u);
    EXPECT_TRUE(freed);  // the frame is over
    engine::stepFrames(3);
    EXPECT_FALSE(later.has_value());
    EXPECT_EQ(client_->pendingCount(), 1u);
    // The next step asks again and now gets a reply, so one frame is enough.
    hold = false;
    engine::stepFrames(1);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(client_->pendingCount(), 0u);
    // The observer sees each request once, even though the responder is asked about the held one
    // in several frames.
    EXPECT_EQ(observed, (std::vector<std::string>{"https://promo.invalid/now", "https://promo.invalid/later"}));

    // Still unanswered at shutdown: dropped.
    hold = true;
    std::optional<Outcome> never;
    get("https://promo.invalid/later", never);
    engine::stepFrames(2);
    HttpClient::destroyInstance();
    client_ = HttpClient::getInstance();
    engine::stepFrames(2);
    EXPECT_FALSE(never.has_value());
}

TEST_F(HttpTest, PumpWithoutAClientOrAfterShutdownDoesNothing) {
    std::optional<Outcome> out;
    get(http("/text"), out);
    HttpClient::destroyInstance();
    EXPECT_EQ(HttpClient::peekInstance(), nullptr);
    // About 40 ms of pumping, time enough for a loopback reply to arrive if the transfer had
    // outlived the client.
    for (int i = 0; i < 20; ++i) {
        HttpClient::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    engine::stepFrames(5);
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(HttpClient::peekInstance(), nullptr);  // the pump makes no client
    client_ = HttpClient::getInstance();
}

TEST_F(HttpTest, CompletionsRunOnlyWhenPumped) {
    // Without the frame loop's pump nothing is delivered, however long the reply has been in.
    std::optional<Outcome> out;
    get(http("/text"), out);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        // Steps the Director directly, which leaves out the pump that engine::stepFrames includes.
        engine::Director::getInstance()->step(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(out.has_value());
    // A reply that is in but not yet delivered still counts as pending.
    EXPECT_EQ(client_->pendingCount(), 1u);
    ASSERT_TRUE(stepUntil([&] { return out.has_value(); }));
    EXPECT_EQ(out->body, "hello");
}

TEST_F(HttpTest, CompletionObserverSeesEachOutcomeBeforeItsCompletion) {
    std::vector<std::string> seen;
    client_->setCompletionObserver([&](const HttpRequest& r, const HttpResponse& resp) {
        // Completed means that an HTTP reply came in, whatever its status: a 404 is completed but
        // does not succeed, while a refused connection is neither.
        seen.push_back(r.getUrl() + " " + (resp.isCompleted() ? "completed " : "failed ") +
                       std::to_string(resp.getResponseCode()) + " " + std::to_string(resp.getResponseData()->size()));
    });
    const ClosedPort closed;
    struct Case {
        std::string url;
        // The observer's line without its URL: state, status code and body size, so "completed 404
        // 4" stands for the four bytes of "nope".
        std::string seen;
        bool ok;
    };
    const std::vector<Case> cases = {
        {http("/text"), "completed 200 5", true},
        {http("/missing"), "completed 404 4", false},
        {closed.url() + "/", "failed 0 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Emptied before each send so that the completion can expect exactly one entry.
        seen.clear();
        std::optional<Outcome> out;
        HttpRequest* r = HttpRequest::create();
        r->setUrl(c.url);
        r->setResponseCallback(nullptr, [&](HttpClient*, HttpResponse* resp) {
            // A failure here leaves only the lambda, so `out` stays empty and the wait below then
            // fails the test.
            ASSERT_EQ(seen.size(), 1u);  // observed first
            out = Outcome{};
            out->ok = resp->isSucceed();
        });
        client_->send(r);
        ASSERT_TRUE(stepUntil([&] { return out.has_value(); }));
        EXPECT_EQ(seen, std::vector<std::string>{c.url + " " + c.seen});
        EXPECT_EQ(out->ok, c.ok);
    }
}

TEST_F(HttpTest, WaitForTransfersBlocksUntilEveryReplyIsInOrTheTimeIsUp) {
    std::optional<Outcome> fast, slow;
    get(http("/bytes?n=2000"), fast);
    EXPECT_TRUE(client_->waitForTransfers(5));
    EXPECT_FALSE(fast.has_value());  // waiting runs no completion
    // A single frame is enough, since the reply was already in when the wait returned.
    engine::stepFrames(1);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->body.size(), 2000u);

    get(http("/slow"), slow);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(client_->waitForTransfers(0.2));
    // Checked against 150 ms rather than the full 200, leaving some slack for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    // The request is still open at this point; TearDown drops it together with the client.
    EXPECT_FALSE(slow.has_value());
}

}  // namespace
