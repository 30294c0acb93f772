// The HTTP client's Java transport in a real JVM, as a Java host runs it: requests made by the
// engine's glue class solar.engine.HttpTransport (HttpsURLConnection) on the engine's worker
// threads, against loopback servers whose certificate authority the JVM trusts through its own
// trust store (a PKCS#12 keystore made for the run, given with javax.net.ssl.trustStore; the
// client's extraCaFile plays no part). The more-games panel binds the server's list and icons;
// every kind of failure is the same failure the libcurl transport reports.
//
// One JVM per process, made with the trust store of the first test's certificates: every test
// is of the one fixture, whose certificates live as long as the process's test suite.
#include <gtest/gtest.h>

#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/HttpJava.h"
#include "menus/HomeLayer.h"
#include "promo/DtModel.h"
#include "promo_support.h"
#include "support/TestJvm.h"

// The JVM handles SIGSEGV itself and keeps memory the leak checker would report.
extern "C" const char* __asan_default_options() { return "handle_segv=0:detect_leaks=0:allow_user_segv_handler=1"; }

namespace {

using namespace promotest;
using engine::network::HttpClient;
using engine::network::HttpOptions;
using engine::network::HttpRequest;
using engine::network::HttpResponse;

constexpr const char* kStorePassword = "solar-test";

std::string app(int posid, const std::string& package, const std::string& icon) {
    return "{\"posid\":" + std::to_string(posid) + ",\"packagename\":\"" + package + "\",\"iconurl\":\"" + icon + "\"}";
}

// What one request ended with.
struct Outcome {
    bool done = false, ok = false, completed = false;
    long code = -1;
    std::string body, error;
};

class JavaHttpTest : public PromoFixture {
protected:
    static void SetUpTestSuite() {
        PromoFixture::SetUpTestSuite();
        if (!pki_->ok) return;
        // The JVM's trust store: the run's CA alone.
        store_ = new std::string((pki_->dir / "trust.p12").string());
        const std::string cmd = std::string(SOLAR_KEYTOOL) + " -importcert -noprompt -alias solar-test-ca -file " +
                                pki_->ca().string() + " -keystore " + *store_ + " -storetype PKCS12 -storepass " +
                                kStorePassword;
        if (!loopback::run(cmd)) return;
        // A second authority the JVM does not trust, and the servers of the failure cases.
        other_ = new loopback::Pki;
        other_->make();
        trusted_ = new loopback::RunningServer;
        trusted_->start(std::make_unique<httplib::SSLServer>(pki_->cert("server").c_str(), pki_->key("server").c_str()),
                        install);
        wrongName_ = new loopback::RunningServer;
        wrongName_->start(std::make_unique<httplib::SSLServer>(pki_->cert("other").c_str(), pki_->key("other").c_str()),
                          install);
        if (other_->ok) {
            untrusted_ = new loopback::RunningServer;
            untrusted_->start(
                std::make_unique<httplib::SSLServer>(other_->cert("server").c_str(), other_->key("server").c_str()),
                install);
        }
        plain_ = new loopback::RunningServer;
        plain_->start(std::make_unique<httplib::Server>(), install);
    }
    static void TearDownTestSuite() {
        for (loopback::RunningServer* s : {trusted_, wrongName_, untrusted_, plain_})
            if (s) {
                s->stop();
                delete s;
            }
        trusted_ = wrongName_ = untrusted_ = plain_ = nullptr;
        if (other_) {
            other_->remove();
            delete other_;
            other_ = nullptr;
        }
        delete store_;
        store_ = nullptr;
        PromoFixture::TearDownTestSuite();
    }

    // The failure cases' routes.
    static void install(httplib::Server& s) {
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("hello\0world", 11), "application/octet-stream");
        });
        // The client's port: the same one for requests that share a connection.
        s.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        s.Get("/busy", [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content("busy", "text/plain");
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("late", "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(5000, 'b'), "application/octet-stream");
        });
        // No declared length: the cap is found while reading.
        s.Get("/streamed", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                const std::string part(1000, 's');
                for (int i = 0; i < 5; ++i)
                    if (!sink.write(part.data(), part.size())) return false;
                sink.done();
                return true;
            });
        });
        s.Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(plain_->port) + "/hello");
        });
        s.Get("/to-https", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("https://127.0.0.1:" + std::to_string(trusted_->port) + "/hello");
        });
        s.Get("/relative", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get("/to-file",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    }

    static JavaVM* jvm() {
        static JavaVM* vm = [] {
            JNIEnv* env = nullptr;
            return testsupport::createTestJvm(SOLAR_JAVA_HOST, &env,
                                              {"-Djavax.net.ssl.trustStore=" + *store_,
                                               std::string("-Djavax.net.ssl.trustStorePassword=") + kStorePassword,
                                               "-Djavax.net.ssl.trustStoreType=PKCS12"});
        }();
        return vm;
    }

    void SetUp() override {
        ASSERT_NE(store_, nullptr);
        ASSERT_TRUE(std::filesystem::exists(*store_)) << "keytool could not make the trust store";
        ASSERT_NE(jvm(), nullptr) << "JNI_CreateJavaVM failed";
        // Before the boot, which makes the client. The host calls stay on the desktop table.
        engine::network::useJavaTransport(jvm());
        PromoFixture::SetUp();
        HttpOptions o = HttpClient::getInstance()->options();
        o.extraCaFile.clear();  // trust is the JVM's own
        HttpClient::getInstance()->setOptions(o);
    }

    static std::string at(const loopback::RunningServer* s, const std::string& path, bool secure = true) {
        return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(s->port) + path;
    }

    // Sends a GET and steps frames until its completion ran.
    Outcome fetch(const std::string& url, size_t cap = 0) {
        auto out = std::make_shared<Outcome>();
        HttpRequest* r = HttpRequest::create();
        r->setUrl(url);
        r->setMaxBodyBytes(cap);
        r->setResponseCallback(nullptr, [out](HttpClient*, HttpResponse* resp) {
            out->done = true;
            out->ok = resp->isSucceed();
            out->completed = resp->isCompleted();
            out->code = resp->getResponseCode();
            out->body.assign(resp->getResponseData()->begin(), resp->getResponseData()->end());
            out->error = resp->getErrorBuffer();
        });
        HttpClient::getInstance()->send(r);
        EXPECT_TRUE(settle(15)) << url;
        return *out;
    }

    UIDating* panel() {
        std::vector<UIDating*> all = findAll<UIDating>(runningScene());
        return all.size() == 1 ? all[0] : nullptr;
    }
    void open(int mode) {
        UIDating::PopDating(engine::Director::getInstance()->getRunningScene(), mode);
        engine::stepFrames(1);
    }
    std::string iconImage(int entry) {
        UIDating* p = panel();
        return p && p->appPics[size_t(entry)] ? p->appPics[size_t(entry)]->getTexture()->name() : "";
    }

    static std::string* store_;
    static loopback::Pki* other_;
    static loopback::RunningServer *trusted_, *wrongName_, *untrusted_, *plain_;
};

std::string* JavaHttpTest::store_ = nullptr;
loopback::Pki* JavaHttpTest::other_ = nullptr;
loopback::RunningServer* JavaHttpTest::trusted_ = nullptr;
loopback::RunningServer* JavaHttpTest::wrongName_ = nullptr;
loopback::RunningServer* JavaHttpTest::untrusted_ = nullptr;
loopback::RunningServer* JavaHttpTest::plain_ = nullptr;

// The panel over the Java transport: the list fetched once, its icons downloaded and cached, each
// bound into its tab; the request carries nothing about the device or the VM.
TEST_F(JavaHttpTest, PanelBindsTheServersListAndIcons) {
    run(HomeLayer::createScene(0));
    const std::string icons = url("/icons/");
    state_->setFile("/icons/zero.png", pngPicture(48, 48));
    state_->setFile("/icons/three.png", pngPicture(64, 64));
    state_->setList("[" + app(0, "org.example.server.zero", icons + "zero.png") + "," +
                    app(23, "org.example.server.three", icons + "three.png") + "]");
    open(0);
    ASSERT_TRUE(settle(15));
    EXPECT_TRUE(logs.contains("UIDating oba->size:2"));
    ASSERT_EQ(UIDating::netApps().size(), 2u);
    EXPECT_EQ(iconImage(0), DtModel::getImagePath(icons + "zero.png"));
    EXPECT_EQ(iconImage(3), "gmore/dt/x4.qjpg");
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->pkgListA[0], "org.example.server.zero");
    // The icon is on disk byte for byte, as the server sent it.
    EXPECT_EQ(readBytes(DtModel::getImagePath(icons + "zero.png")), pngPicture(48, 48));
    EXPECT_EQ(state_->hitsOf("/icons/zero.png"), 1);
    EXPECT_EQ(state_->hitsOf("/icons/three.png"), 0);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        ASSERT_EQ(state_->listTargets.size(), 1u);
        EXPECT_EQ(state_->listTargets[0], "//mogame_do.jsp?Action=getMore&ArgLen=2&Arg2=0&Arg1=0");
        for (const std::string& h : state_->listHeaders) {
            const std::string name = h.substr(0, h.find(':'));
            if (name.rfind("REMOTE_", 0) == 0 || name.rfind("LOCAL_", 0) == 0) continue;
            // Java's own: the connection kept open, and no cache asked (the transport uses none).
            const bool java = name == "Connection" || h == "Cache-Control: no-cache" || h == "Pragma: no-cache";
            EXPECT_TRUE(name == "Host" || name == "Accept" || java || h == "User-Agent: HttpClient") << h;
        }
    }

    // The second tab binds from memory and fetches its own icon.
    panel()->goHome();
    open(1);
    ASSERT_TRUE(settle(15));
    EXPECT_EQ(iconImage(3), DtModel::getImagePath(icons + "three.png"));
    EXPECT_EQ(state_->listRequests(), 1u);
    EXPECT_EQ(state_->hitsOf("/icons/three.png"), 1);
}

// A list request that fails in any way (refused, TLS, non-2xx) leaves the built-in set, logged as
// with libcurl, and the next panel asks again.
TEST_F(JavaHttpTest, FailedListRequestsLeaveTheBuiltInSet) {
    run(HomeLayer::createScene(0));
    const loopback::ClosedPort closed;
    struct Case {
        const char* name;
        std::string base;
    };
    const Case cases[] = {
        {"refused", "https://127.0.0.1:" + std::to_string(closed.port()) + "/"},
        {"untrusted", at(untrusted_, "/")},
        {"wrong name", at(wrongName_, "/")},
        {"non-2xx", base()},
    };
    state_->setList("[" + app(0, "org.example.server.zero", url("/icons/zero.png")) + "]", 503);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(UIDating::setServerBase(c.base));
        logs.clear();
        open(0);
        ASSERT_TRUE(settle(15));
        EXPECT_TRUE(logs.contains("UIDating: the app list request failed: "));
        EXPECT_TRUE(UIDating::netApps().empty());
        EXPECT_EQ(iconImage(0), "gmore/dt/x1.qjpg");
        ASSERT_NE(panel(), nullptr);
        EXPECT_EQ(panel()->pkgListA[0], promo::kBuiltInPackages[0]);
        panel()->goHome();
    }
    EXPECT_EQ(state_->listRequests(), 1u);  // the non-2xx case reached the server
}

// Every outcome of the transport, as the client reports it: the same flags, status, body and
// error text as the libcurl transport.
TEST_F(JavaHttpTest, OutcomesMatchTheCurlTransport) {
    const loopback::ClosedPort closed;
    HttpOptions o = HttpClient::getInstance()->options();
    o.maxBodyBytes = 4096;
    o.maxRedirects = 3;
    // Only the slow route runs into the short limit: every other case gets a limit that a loaded
    // machine's TLS handshake under the sanitizers stays far below.
    const long shortLimitMs = 1000, longLimitMs = 10000;
    struct Case {
        const char* name;
        std::string url;
        bool ok, completed;
        long code;
        std::string body, error;  // error: a part of the text ("" when none is expected)
    };
    const std::string hello("hello\0world", 11);
    const Case cases[] = {
        {"ok, bytes kept", at(trusted_, "/hello"), true, true, 200, hello, ""},
        {"plain http", at(plain_, "/hello", false), true, true, 200, hello, ""},
        {"non-2xx keeps its body", at(trusted_, "/busy"), false, true, 503, "busy", "HTTP status 503"},
        {"missing", at(trusted_, "/nothing"), false, true, 404, "", "HTTP status 404"},
        {"refused", "https://127.0.0.1:" + std::to_string(closed.port()) + "/hello", false, false, 0, "", "Connect"},
        {"untrusted authority", at(untrusted_, "/hello"), false, false, 0, "", "TLS failure"},
        {"wrong host name", at(wrongName_, "/hello"), false, false, 0, "", ""},
        {"total timeout", at(trusted_, "/slow"), false, false, 0, "", "timed out"},
        {"declared length over the cap", at(trusted_, "/big"), false, false, 0, "", "response body over 4096 bytes"},
        {"streamed body over the cap", at(trusted_, "/streamed"), false, false, 0, "", "response body over 4096 bytes"},
        {"https to http refused", at(trusted_, "/to-http"), false, false, 0, "", "redirect from https to http"},
        {"http to https followed", at(plain_, "/to-https", false), true, true, 200, hello, ""},
        {"relative redirect", at(trusted_, "/relative"), true, true, 200, hello, ""},
        {"redirect loop", at(trusted_, "/loop"), false, false, 0, "", "too many redirects"},
        {"redirect to a file", at(trusted_, "/to-file"), false, false, 0, "", "not http or https"},
        {"another scheme", "ftp://127.0.0.1:" + std::to_string(plain_->port) + "/hello", false, false, 0, "",
         "not an http or https address"},
        {"no address", "", false, false, 0, "", "not an http or https address"},
        {"bytes that are not UTF-8", "https://127.0.0.1:" + std::to_string(trusted_->port) + "/\xff\xfe", false, true,
         404, "", "HTTP status 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        o.totalTimeoutMs = c.url.find("/slow") != std::string::npos ? shortLimitMs : longLimitMs;
        HttpClient::getInstance()->setOptions(o);
        const Outcome out = fetch(c.url);
        ASSERT_TRUE(out.done);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.completed, c.completed);
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(out.body, c.body);
        if (c.ok) {
            EXPECT_EQ(out.error, "");
        } else {
            EXPECT_NE(out.error, "");
        }
        if (!c.error.empty()) { EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error; }
    }
}

// A request's own body cap holds below the client's, as with libcurl.
TEST_F(JavaHttpTest, ARequestsOwnBodyCapHoldsBelowTheClients) {
    HttpOptions o = HttpClient::getInstance()->options();
    o.maxBodyBytes = 4096;
    HttpClient::getInstance()->setOptions(o);
    const Outcome small = fetch(at(trusted_, "/hello"), 5);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.error, "response body over 5 bytes");
    const Outcome fits = fetch(at(trusted_, "/hello"), 11);
    EXPECT_TRUE(fits.ok);
    EXPECT_EQ(fits.body.size(), 11u);
    const Outcome above = fetch(at(trusted_, "/big"), 1 << 20);
    EXPECT_EQ(above.error, "response body over 4096 bytes");
}

// Requests in parallel: a slow one does not hold the others up.
TEST_F(JavaHttpTest, ASlowReplyDoesNotHoldUpTheOthers) {
    std::vector<std::string> order;
    auto send = [&](const std::string& path) {
        HttpRequest* r = HttpRequest::create();
        r->setUrl(at(trusted_, path));
        r->setResponseCallback(nullptr, [&order, path](HttpClient*, HttpResponse*) { order.push_back(path); });
        HttpClient::getInstance()->send(r);
    };
    send("/slow");
    for (int i = 0; i < 3; ++i) send("/hello");
    ASSERT_TRUE(settle(15));
    EXPECT_EQ(order, (std::vector<std::string>{"/hello", "/hello", "/hello", "/slow"}));
}

// Replies read to their end leave their connection open for the next request to the same server
// (a panel's icons), while a failed one does not keep its connection.
TEST_F(JavaHttpTest, ConnectionsAreKeptForTheNextRequest) {
    const Outcome first = fetch(at(trusted_, "/port"));
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(fetch(at(trusted_, "/port")).body, first.body);
    EXPECT_EQ(fetch(at(trusted_, "/port")).body, first.body);
    HttpOptions o = HttpClient::getInstance()->options();
    o.maxBodyBytes = 100;
    HttpClient::getInstance()->setOptions(o);
    EXPECT_FALSE(fetch(at(trusted_, "/big")).ok);
    o.maxBodyBytes = HttpOptions{}.maxBodyBytes;
    HttpClient::getInstance()->setOptions(o);
    const Outcome after = fetch(at(trusted_, "/port"));
    EXPECT_TRUE(after.ok);
    EXPECT_NE(after.body, first.body) << "the connection of the failed request was kept";
}

// The client's end with requests in flight: their completions never run, their targets are
// released, and the end does not wait for the slow server.
TEST_F(JavaHttpTest, ShutdownWithRequestsInFlightDropsThem) {
    std::atomic<int> ran{0};
    engine::Node* target = engine::Node::create();
    target->retain();
    for (int i = 0; i < 3; ++i) {
        HttpRequest* r = HttpRequest::create();
        r->setUrl(at(trusted_, "/slow"));
        r->setResponseCallback(target, [&ran](HttpClient*, HttpResponse*) { ++ran; });
        HttpClient::getInstance()->send(r);
    }
    engine::stepFrames(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the transfers are under way
    EXPECT_GT(target->referenceCount(), 1u);
    HttpClient::destroyInstance();
    EXPECT_EQ(target->referenceCount(), 1u);
    target->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));  // the server has answered by now
    engine::stepFrames(2);
    EXPECT_EQ(ran.load(), 0);
    // A new client works at once.
    HttpClient::getInstance()->setOptions(HttpOptions{});
    EXPECT_TRUE(fetch(at(trusted_, "/hello")).ok);
}

// Without a VM the transport cannot start: every request fails at once, as without libcurl.
TEST_F(JavaHttpTest, NoVmMeansEveryRequestFails) {
    HttpClient::destroyInstance();
    engine::network::useJavaTransport(nullptr);
    logs.clear();
    HttpClient::getInstance();
    EXPECT_TRUE(logs.contains("HttpClient: no Java VM for the Java transport; requests will fail"));
    const Outcome out = fetch(at(trusted_, "/hello"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "HTTP client unavailable");
    engine::network::useJavaTransport(jvm());
}

}  // namespace
