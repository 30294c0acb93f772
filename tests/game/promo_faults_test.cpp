// The more-games panel when the promotion server misbehaves: refused, cut in the middle of the
// body, a drip slower than the timeout, a body over the cap, a redirect to plain http, a
// certificate for another name or from an unknown authority, an empty 200, a 500 carrying a list,
// and a reply that comes after the panel and its screen have gone. Each time the panel keeps its
// built-in set and stays usable, no cache file is written, and nothing hangs at shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "menus/HomeLayer.h"
#include "promo/AppList.h"
#include "promo/DtModel.h"
#include "promo_support.h"

using namespace promotest;
using engine::Director;

namespace {

// Runs the real panel against four in-process servers started once for the suite: one that
// misbehaves on demand, and three that would hand out a usable list over plain http, under another
// certificate name or from a second authority. A test picks the fault by storing it in an atomic
// that the handler reads on each request, then sets the base address, opens the panel and lets the
// traffic settle. The outcome is read from the panel's first package and picture, the files in the
// cache folder and the icon's hit count on the main server. The list that panels share is static,
// so it has to be emptied between cases for the next panel to ask the server.
enum class Mode { Cut, Drip, Big, RedirectToHttp, Json500, Empty200, Late };

// The single entry has posid 0, which is entry 0 of the first tab, so a list taken by mistake
// would show up in pkgListA[0], the value expectBuiltIn() reads. The address goes in unescaped and
// must hold no quote or backslash.
std::string validList(const std::string& iconUrl) {
    return "[{\"posid\":0,\"packagename\":\"org.example.server.zero\",\"iconurl\":\"" + iconUrl + "\"}]";
}

class PromoFaultTest : public PromoFixture {
protected:
    static void SetUpTestSuite() {
        PromoFixture::SetUpTestSuite();
        if (!pki_->ok) return;
        foreignPki_ = new loopback::Pki;
        foreignPki_->make();
        fault_ = new loopback::RunningServer;
        // This certificate comes from the suite's own authority, so the handshake succeeds and the
        // fault lies in the reply alone.
        fault_->start(std::make_unique<httplib::SSLServer>(pki_->cert("server").c_str(), pki_->key("server").c_str()),
                      [](httplib::Server& s) { installFault(s); });
        // Target of the redirect. Its list is usable, so following the redirect would be visible
        // as a changed panel.
        plain_ = new loopback::RunningServer;
        plain_->start(std::make_unique<httplib::Server>(), [](httplib::Server& s) { installValid(s); });
        otherName_ = new loopback::RunningServer;
        otherName_->start(std::make_unique<httplib::SSLServer>(pki_->cert("other").c_str(), pki_->key("other").c_str()),
                          [](httplib::Server& s) { installValid(s); });
        foreign_ = new loopback::RunningServer;
        // Without a second authority the server is created but not started; the port check in the
        // first test then reports it.
        if (foreignPki_->ok)
            foreign_->start(std::make_unique<httplib::SSLServer>(foreignPki_->cert("server").c_str(),
                                                                 foreignPki_->key("server").c_str()),
                            [](httplib::Server& s) { installValid(s); });
    }
    static void TearDownTestSuite() {
        // Raised before any stop(): the drip and late handlers poll it, so they leave after one
        // more sleep (150 or 40 ms) instead of running to their end.
        stop_ = true;
        // fault_ is stopped before plain_ is deleted, because its redirect handler reads
        // plain_->port. Pointers may be null when set-up returned early.
        for (loopback::RunningServer* s : {fault_, plain_, otherName_, foreign_}) {
            if (s) s->stop();
            delete s;
        }
        fault_ = plain_ = otherName_ = foreign_ = nullptr;
        if (foreignPki_) foreignPki_->remove();
        delete foreignPki_;
        foreignPki_ = nullptr;
        PromoFixture::TearDownTestSuite();
    }

    void SetUp() override {
        PromoFixture::SetUp();
        auto* http = engine::network::HttpClient::getInstance();
        // Starting from the current options changes only the two limits below and keeps the rest.
        engine::network::HttpOptions o = http->options();
        // The drip case has to run into this limit, and the late reply, at about 400 ms, has to
        // stay under it.
        o.totalTimeoutMs = 1500;
        o.maxBodyBytes = 4096;
        http->setOptions(o);
        // Were the list ever bound, its icon would download from the main server into the cache.
        state_->setFile("/icons/zero.png", pngPicture(48, 48, 6000));
        run(HomeLayer::createScene(0));
    }

    // Answers every list request according to mode_.
    static void installFault(httplib::Server& s) {
        s.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            const std::string list = validList(url("/icons/zero.png"));
            switch (mode_.load()) {
                case Mode::Cut:
                    // Declares 2000 bytes, sends the start of a list, then drops the connection.
                    res.set_content_provider(2000, "application/json",
                                             [list](size_t offset, size_t, httplib::DataSink& sink) {
                                                 if (offset > 0) return false;
                                                 sink.write(list.data(), list.size() / 2);
                                                 return true;
                                             });
                    break;
                case Mode::Drip:
                    res.set_chunked_content_provider("application/json",
                                                     [list](size_t offset, httplib::DataSink& sink) {
                                                         if (stop_ || offset >= list.size()) return false;
                                                         std::this_thread::sleep_for(std::chrono::milliseconds(150));
                                                         return sink.write(list.data() + offset, 1);
                                                     });
                    break;
                case Mode::Big: {
                    std::string big = "[";
                    while (big.size() < 20000)
                        big += "{\"posid\":1,\"packagename\":\"org.example.big\",\"iconurl\":\"" +
                               url("/icons/zero.png") + "\"},";
                    res.set_content(big + validList(url("/icons/zero.png")).substr(1), "application/json");
                    break;
                }
                case Mode::RedirectToHttp:
                    res.status = 302;
                    res.set_header("Location", "http://127.0.0.1:" + std::to_string(plain_->port) + "/mogame_do.jsp");
                    break;
                case Mode::Json500:
                    res.status = 500;
                    res.set_content(list, "application/json");
                    break;
                case Mode::Empty200: res.status = 200; break;
                case Mode::Late:
                    for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(40));
                    res.set_content(list, "application/json");
                    break;
            }
        });
    }
    // A server that would hand out a usable list: the client must never take it.
    static void installValid(httplib::Server& s) {
        s.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(validList(url("/icons/zero.png")), "application/json");
        });
    }

    static std::string faultBase() { return "https://127.0.0.1:" + std::to_string(fault_->port) + "/"; }

    UIDating* panel() {
        // Two panels at once give null just as none does, so a duplicate fails the checks too.
        std::vector<UIDating*> all = findAll<UIDating>(runningScene());
        return all.size() == 1 ? all[0] : nullptr;
    }
    void open(int mode) {
        UIDating::PopDating(Director::getInstance()->getRunningScene(), mode);
        engine::stepFrames(1);
    }
    // Files in the icon cache folder (the store lives elsewhere).
    size_t cacheFiles() {
        size_t n = 0;
        // Counts the top level only and skips folders. The folder must exist, as the iterator
        // throws otherwise.
        for (const auto& e : fs::directory_iterator(cache_)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    // A failed ASSERT in here leaves this helper but not the calling test, which must check the
    // panel itself before using it.
    void expectBuiltIn() {
        UIDating* p = panel();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(UIDating::netApps().empty());
        EXPECT_EQ(p->pkgListA[0], promo::kBuiltInPackages[0]);
        ASSERT_NE(p->appPics[0], nullptr);
        EXPECT_EQ(p->appPics[0]->getTexture()->name(), "gmore/dt/x1.qjpg");
        EXPECT_EQ(cacheFiles(), 0u);
        EXPECT_EQ(state_->hitsOf("/icons/zero.png"), 0);
    }

    static loopback::Pki* foreignPki_;
    static loopback::RunningServer* fault_;
    static loopback::RunningServer* plain_;
    static loopback::RunningServer* otherName_;
    static loopback::RunningServer* foreign_;
    // Both flags are written by the test thread and read by server threads, hence the atomics.
    static std::atomic<Mode> mode_;
    static std::atomic<bool> stop_;
};

loopback::Pki* PromoFaultTest::foreignPki_ = nullptr;
loopback::RunningServer* PromoFaultTest::fault_ = nullptr;
loopback::RunningServer* PromoFaultTest::plain_ = nullptr;
loopback::RunningServer* PromoFaultTest::otherName_ = nullptr;
loopback::RunningServer* PromoFaultTest::foreign_ = nullptr;
std::atomic<Mode> PromoFaultTest::mode_{Mode::Cut};
std::atomic<bool> PromoFaultTest::stop_{false};

TEST_F(PromoFaultTest, EveryServerFaultLeavesTheBuiltInSetAndNoCacheFile) {
    ASSERT_GT(fault_->port, 0);
    ASSERT_GT(otherName_->port, 0);
    ASSERT_GT(foreign_->port, 0) << "the second authority could not be made";
    const loopback::ClosedPort closed;
    struct Case {
        const char* name;
        std::string base;
        Mode mode;
    };
    // Only the fault_ server reads the mode, so Mode::Cut in the rows with another base has no
    // effect.
    const std::vector<Case> cases = {
        {"refused", "https://127.0.0.1:" + std::to_string(closed.port()) + "/", Mode::Cut},
        {"cut in the middle of the body", faultBase(), Mode::Cut},
        {"a drip slower than the timeout", faultBase(), Mode::Drip},
        {"a body over the cap", faultBase(), Mode::Big},
        {"a redirect to plain http", faultBase(), Mode::RedirectToHttp},
        {"a certificate for another name", "https://127.0.0.1:" + std::to_string(otherName_->port) + "/", Mode::Cut},
        {"a certificate from an unknown authority", "https://127.0.0.1:" + std::to_string(foreign_->port) + "/",
         Mode::Cut},
        {"an empty 200", faultBase(), Mode::Empty200},
        {"a 500 carrying a list", faultBase(), Mode::Json500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mode_ = c.mode;
        state_->reset();
        state_->setFile("/icons/zero.png", pngPicture(48, 48, 6000));
        // With a list still in memory the new panel would send no request and the case would test
        // nothing.
        UIDating::clearNetApps();
        ASSERT_TRUE(UIDating::setServerBase(c.base));
        logs.clear();
        const auto start = std::chrono::steady_clock::now();
        open(0);
        ASSERT_TRUE(settle(6));
        // Leaves room above the 1.5 s limit, yet is far below the 9.9 s a full drip would take.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        expectBuiltIn();
        EXPECT_TRUE(logs.contains("getNetAppResponse")) << "the reply was never handled";
        // Still usable: the tab switch builds the other tab's panel, also from the built-in set.
        UIDating* p = panel();
        ASSERT_NE(p, nullptr);
        engine::ui::Button* tab = nullptr;
        for (engine::ui::Button* b : findAll<engine::ui::Button>(p))
            if (b->getTag() == 12) tab = b;
        tapNode(tab);
        ASSERT_TRUE(settle(6));
        ASSERT_NE(panel(), nullptr);
        EXPECT_EQ(panel()->mode, 1);
        // The built-in table holds the ten packages of the first tab and then those of the second,
        // so index 10 is entry 0 of the second tab.
        EXPECT_EQ(panel()->pkgListB[0], promo::kBuiltInPackages[10]);
        EXPECT_EQ(cacheFiles(), 0u);
        // Closed so that panel() finds exactly one panel in the next case.
        panel()->goHome();
        engine::stepFrames(1);
    }
}

// A reply that arrives after the panel and then its screen have gone: kept for later panels,
// nothing of the old ones touched, no icon fetched or cached.
TEST_F(PromoFaultTest, ReplyAfterThePanelAndTheScreenHaveGone) {
    mode_ = Mode::Late;
    ASSERT_TRUE(UIDating::setServerBase(faultBase()));
    open(0);
    // The reference keeps the closed panel alive, so its fields can still be read once the reply
    // is in.
    engine::RefPtr<UIDating> gone(panel());
    ASSERT_NE(gone.get(), nullptr);
    gone->goHome();
    run(HomeLayer::createScene(0));  // the screen is replaced too
    engine::stepFrames(2);
    // Whatever is logged from here on happened after the panel and its screen were gone.
    logs.clear();
    ASSERT_TRUE(settle(6));
    EXPECT_TRUE(logs.contains("getNetAppResponse end"));
    EXPECT_EQ(UIDating::netApps().size(), 1u);
    EXPECT_EQ(gone->pkgListA[0], promo::kBuiltInPackages[0]);
    EXPECT_EQ(cacheFiles(), 0u);
    EXPECT_EQ(state_->hitsOf("/icons/zero.png"), 0);
}

// Shutting the client down while a reply drips in is prompt and drops the completion.
TEST_F(PromoFaultTest, ShutdownWithARequestInFlightDoesNotHang) {
    mode_ = Mode::Drip;
    ASSERT_TRUE(UIDating::setServerBase(faultBase()));
    auto* http = engine::network::HttpClient::getInstance();
    engine::network::HttpOptions o = http->options();
    // With the 1.5 s limit of SetUp() the request could end on its own; 20 s leaves the shutdown
    // as the thing that ends it.
    o.totalTimeoutMs = 20000;
    http->setOptions(o);
    open(0);
    // About two bytes of the drip have been sent by now, so the transfer is really under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine::stepFrames(1);
    ASSERT_EQ(http->pendingCount(), 1u);
    logs.clear();
    const auto start = std::chrono::steady_clock::now();
    // The local pointer http must not be used after this call.
    engine::network::HttpClient::destroyInstance();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // A completion still queued would be delivered in these frames.
    engine::stepFrames(3);
    EXPECT_FALSE(logs.contains("getNetAppResponse"));
    expectBuiltIn();
}

}  // namespace
