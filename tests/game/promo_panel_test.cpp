// The more-games panel against the loopback HTTPS server: both tabs from the built-in set, the app
// list fetched once per process, binding by posid, replies that hold no data, a reply after the
// panel closed, the tab switch, the close button, the back key and the host calls; and the reply
// parser on its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "menus/GkLayer.h"
#include "menus/HomeLayer.h"
#include "promo/AppList.h"
#include "promo/DtModel.h"
#include "promo_support.h"

using namespace promotest;
using engine::Director;

namespace {

// Drives the panel through taps, the back key and scene changes while a scripted server answers,
// then calls the functions that read a reply and assign its apps to slots directly. What happened
// is read from the panel itself and from three recorders: the addresses requested, the log and the
// calls made to the host. The recorders keep growing, so a test clears them just before the step
// it examines. The app list outlives the panels, so whether opening one sends a list request
// depends on what the test did before. The reply must therefore be set up before the panel opens.
std::string app(int posid, const std::string& package, const std::string& icon) {
    return "{\"posid\":" + std::to_string(posid) + ",\"packagename\":\"" + package + "\",\"iconurl\":\"" + icon + "\"}";
}

// The helpers look the panel up in the running scene on each call, because a tab switch builds a
// new panel and a pointer kept from before would be the old one.
class PanelTest : public PromoFixture {
protected:
    void SetUp() override {
        PromoFixture::SetUp();
        run(HomeLayer::createScene(0));
        // Drops what the home screen may have requested, so the recorder holds only what the test
        // causes.
        sent.clear();
    }

    UIDating* panel() {
        std::vector<UIDating*> all = findAll<UIDating>(runningScene());
        // Null stands for no panel as well as for more than one; panels() tells the two apart.
        return all.size() == 1 ? all[0] : nullptr;
    }
    size_t panels() { return findAll<UIDating>(runningScene()).size(); }
    void open(int mode) {
        // The request goes out within this call, before any frame runs.
        UIDating::PopDating(Director::getInstance()->getRunningScene(), mode);
        engine::stepFrames(1);
    }
    // The panel's button with the tag (tabs, close, apps).
    engine::ui::Button* panelButton(int tag) {
        UIDating* p = panel();
        if (p == nullptr) return nullptr;
        for (engine::ui::Button* b : findAll<engine::ui::Button>(p))
            if (b->getTag() == tag) return b;
        return nullptr;
    }
    void tapPanel(int tag) { tapNode(panelButton(tag)); }
    std::string iconImage(int entry) {
        UIDating* p = panel();
        // A missing panel or icon gives an empty name, so the comparison fails instead of the test
        // crashing.
        return p && p->appPics[size_t(entry)] ? p->appPics[size_t(entry)]->getTexture()->name() : "";
    }
    // Matches the whole recorded text with its argument, so "showOrHideAd 1002" does not count as
    // "showOrHideAd 1001".
    int count(const std::string& call) { return int(std::count(hostCalls.begin(), hostCalls.end(), call)); }
};

TEST_F(PanelTest, BothTabsShowTheBuiltInSet) {
    // Two characters count as no data, so both tabs stay on the built-in set.
    state_->setList("[]");
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        hostCalls.clear();
        open(mode);
        UIDating* p = panel();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getLocalZOrder(), 110);
        EXPECT_EQ(p->mode, mode);
        const auto& names = mode == 0 ? promo::yx : promo::xx;
        for (int j = 0; j < promo::kEntries; ++j) {
            SCOPED_TRACE(j);
            DtModel* icon = p->appPics[size_t(j)];
            // Tags 21 to 30 belong to entries 0 to 9; entry 3, for example, has tag 24.
            engine::ui::Button* b = panelButton(21 + j);
            ASSERT_NE(icon, nullptr);
            ASSERT_NE(b, nullptr);
            const std::string local = std::string("gmore/dt/") + names[size_t(j)] + ".qjpg";
            EXPECT_EQ(icon->localPicPath, local);
            EXPECT_EQ(icon->getTexture()->name(), local);
            EXPECT_EQ(b->normalImage(), local);
            // The button is all but transparent: the icon at the same place shows the picture, and
            // the button takes the tap.
            EXPECT_EQ(b->getOpacity(), 1);
            EXPECT_EQ(icon->getParent(), b->getParent());
            EXPECT_EQ(icon->getPosition().x, b->getPosition().x);
            // Icons get orders 100 down to 91 and buttons 50 down to 41, so every icon lies above
            // every button.
            EXPECT_EQ(icon->getLocalZOrder(), 100 - j);
            EXPECT_EQ(b->getLocalZOrder(), 50 - j);
            // Entries 6 and 7 are built but hidden; both picture tables merely repeat "x1" there.
            EXPECT_EQ(icon->isVisible(), j != 6 && j != 7);
            EXPECT_EQ(b->isVisible(), j != 6 && j != 7);
            EXPECT_EQ(icon->getNumberOfRunningActions(), j == 0 ? 1u : 0u);  // entry 0 pulses
            // The second tab reads its packages ten places further on in the built-in table: its
            // entry 3 is index 13.
            EXPECT_EQ((mode == 0 ? p->pkgListA : p->pkgListB)[size_t(j)],
                      promo::kBuiltInPackages[size_t(j + (mode ? promo::kEntries : 0))]);
        }
        // The picture ending in _2 marks the tab being shown, the one ending in _1 the other tab.
        EXPECT_EQ(panelButton(11)->normalImage(), mode == 0 ? "gmore/dt/button1_2.qtex" : "gmore/dt/button1_1.qtex");
        EXPECT_EQ(panelButton(12)->normalImage(), mode == 0 ? "gmore/dt/button2_1.qtex" : "gmore/dt/button2_2.qtex");
        EXPECT_EQ(panelButton(13)->normalImage(), "gmore/dt/button3.qtex");
        EXPECT_EQ(count("showOrHideAd 1001"), 1);
        // Tapping an app hands its built-in identifier to the host.
        tapPanel(24);
        EXPECT_EQ(count(std::string("showApp ") + promo::kBuiltInPackages[size_t(3 + (mode ? 10 : 0))]), 1);
        ASSERT_TRUE(settle());
        // Taken out of the scene so that the second round again finds a single panel.
        p->removeFromParentAndCleanup(true);
    }
    // The local icons of the two tabs, entry by entry.
    auto names = [](const std::array<const char*, promo::kEntries>& table) {
        return std::vector<std::string>(table.begin(), table.end());
    };
    EXPECT_EQ(names(promo::yx), (std::vector<std::string>{"x1", "x2", "x3", "x4", "x5", "x6", "x1", "x1", "x7", "x8"}));
    EXPECT_EQ(names(promo::xx), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p6", "x1", "x1", "p7", "p8"}));
    // Every built-in identifier is an invented one of our own.
    for (const char* id : promo::kBuiltInPackages) EXPECT_EQ(std::string(id).rfind("org.example.", 0), 0u) << id;
}

TEST_F(PanelTest, ListRequestIsExactlyTheFixedQueryWithNothingAboutTheDevice) {
    state_->setList("[]");
    open(0);
    // Comparing the whole record shows that the list request is the only one sent.
    EXPECT_EQ(sent, std::vector<std::string>{listUrl()});
    EXPECT_TRUE(logs.contains("loadNetApp.request  server=" + base()));
    EXPECT_TRUE(logs.contains("loadNetApp...surl=" + listUrl()));
    ASSERT_TRUE(settle());
    // The server's threads fill these records, so they are read under the lock.
    std::lock_guard<std::mutex> lock(state_->mutex);
    ASSERT_EQ(state_->listTargets.size(), 1u);
    // The comparison is byte for byte, including the two leading slashes, so joining the base and
    // the path in another way fails here.
    EXPECT_EQ(state_->listTargets[0], "//mogame_do.jsp?Action=getMore&ArgLen=2&Arg2=0&Arg1=0");
    for (const std::string& h : state_->listHeaders) {
        // httplib adds the peer's addresses as pseudo headers.
        const std::string name = h.substr(0, h.find(':'));
        if (name.rfind("REMOTE_", 0) == 0 || name.rfind("LOCAL_", 0) == 0) continue;
        // Any further header, such as a User-Agent, fails the test.
        EXPECT_TRUE(name == "Host" || name == "Accept") << h;
    }
}

// A list at the reader's cap, every member naming an icon of its own: a panel fetches only the
// icon each of its entries ends up showing (the last member for that entry), at most 10 a tab.
TEST_F(PanelTest, ALongListFetchesOnlyTheIconsItsEntriesShow) {
    std::string list = "[";
    for (int i = 0; i < 300; ++i) {
        const int posid = i % 40;  // both tabs, every entry many times over
        const std::string path = "/icons/member" + std::to_string(i) + ".png";
        if (i >= 260) state_->setFile(path, pngPicture(32, 32, 6000));
        list += (i ? "," : "") + app(posid, "org.example.member" + std::to_string(i), url(path));
    }
    state_->setList(list + "]");
    open(0);
    ASSERT_TRUE(settle());
    ASSERT_EQ(UIDating::netApps().size(), 300u);
    auto iconGets = [&] {
        return std::count_if(sent.begin(), sent.end(),
                             [](const std::string& u) { return u.find("/icons/") != std::string::npos; });
    };
    EXPECT_EQ(iconGets(), 10);
    for (int entry = 0; entry < 10; ++entry) {
        EXPECT_EQ(iconImage(entry), DtModel::getImagePath(url("/icons/member" + std::to_string(280 + entry) + ".png")))
            << entry;
        EXPECT_EQ(panel()->pkgListA[size_t(entry)], "org.example.member" + std::to_string(280 + entry));
    }
    sent.clear();
    tapPanel(12);
    ASSERT_TRUE(settle());
    EXPECT_EQ(iconGets(), 10);
    EXPECT_EQ(iconImage(0), DtModel::getImagePath(url("/icons/member260.png")));
}

TEST_F(PanelTest, ListIsBoundByPosidIntoItsTabAndKeptForTheProcess) {
    const std::string icons = url("/icons/");
    state_->setFile("/icons/three.png", pngPicture(64, 64));
    state_->setFile("/icons/zero.png", pngPicture(48, 48));
    state_->setFile("/icons/second.png", pngPicture(40, 40));
    // Posid 0 is entry 0 of the first tab, while 20 and 23 are entries 0 and 3 of the second (23 -
    // 20 = 3). The members are out of order, so binding by position in the list would give other
    // results.
    state_->setList("[" + app(23, "org.example.server.three", icons + "three.png") + "," +
                    app(0, "org.example.server.zero", icons + "zero.png") + "," +
                    app(20, "org.example.server.second", icons + "second.png") + "]");
    open(0);
    // Covers two rounds: the list reply, then the icon download that binding starts.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(logs.contains("UIDating oba->size:3"));
    EXPECT_TRUE(logs.contains("posid:23"));
    EXPECT_TRUE(logs.contains("-------   getNetAppResponse end"));
    ASSERT_EQ(UIDating::netApps().size(), 3u);
    // First tab: entry 0 only.
    EXPECT_EQ(iconImage(0), DtModel::getImagePath(icons + "zero.png"));
    EXPECT_EQ(iconImage(3), "gmore/dt/x4.qjpg");
    EXPECT_EQ(panel()->pkgListA[0], "org.example.server.zero");
    EXPECT_EQ(panel()->pkgListA[3], promo::kBuiltInPackages[3]);
    // Icons of the tab that is not shown are not fetched.
    EXPECT_EQ(state_->hitsOf("/icons/three.png"), 0);
    tapPanel(21);
    EXPECT_EQ(count("showApp org.example.server.zero"), 1);

    // The other tab binds from memory: no new list request.
    sent.clear();
    tapPanel(12);
    ASSERT_TRUE(settle());
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->mode, 1);
    // Counts list requests instead of expecting an empty record, because this tab sends requests
    // for its own two icons.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), listUrl()), 0);
    EXPECT_EQ(iconImage(3), DtModel::getImagePath(icons + "three.png"));
    EXPECT_EQ(iconImage(0), DtModel::getImagePath(icons + "second.png"));
    EXPECT_EQ(iconImage(1), "gmore/dt/p2.qjpg");
    tapPanel(24);
    EXPECT_EQ(count("showApp org.example.server.three"), 1);
    // Counted on the server since the start of the test, so it covers both tabs.
    EXPECT_EQ(state_->listRequests(), 1u);

    // A later panel of the process asks nothing either, and shows the cached icons at once.
    panel()->goHome();
    sent.clear();
    open(0);
    // Neither the list nor the icon is requested: one is in memory, the other in the cache folder.
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(iconImage(0), DtModel::getImagePath(icons + "zero.png"));
}

TEST_F(PanelTest, RepliesWithoutDataLeaveTheBuiltInSetAndTheNextPanelAsksAgain) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* logged;
    };
    const std::string list = "[" + app(0, "org.example.server.zero", url("/icons/zero.png")) + "]";
    const Case cases[] = {
        {"2 characters", "[]", 200, "----- -getNetAppResponse data isnull return!"},
        {"no members", "[ ]", 200, "-------   getNetAppResponse end"},
        {"empty object", "{ }", 200, "-------   getNetAppResponse end"},
        {"not JSON", "<html>busy</html>", 200, "the app list reply"},
        {"no usable member", "[1, \"x\", {\"posid\": 2}, {\"packagename\": \"\"}]", 200,
         "has no package name; skipped"},
        {"error page with a list", list, 503, "UIDating: the app list request failed: HTTP status 503"},
        {"empty body", "", 200, "----- -getNetAppResponse data isnull return!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_->reset();
        state_->setList(c.body, c.status);
        logs.clear();
        open(0);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(logs.contains(c.logged));
        EXPECT_TRUE(UIDating::netApps().empty());
        EXPECT_EQ(iconImage(0), "gmore/dt/x1.qjpg");
        EXPECT_EQ(panel()->pkgListA[0], promo::kBuiltInPackages[0]);
        panel()->goHome();
        open(0);
        ASSERT_TRUE(settle());
        EXPECT_EQ(state_->listRequests(), 2u);
        panel()->goHome();
    }
}

TEST_F(PanelTest, RefusedPortLeavesTheBuiltInSet) {
    const loopback::ClosedPort closed;
    ASSERT_TRUE(UIDating::setServerBase("https://127.0.0.1:" + std::to_string(closed.port()) + "/"));
    open(0);
    ASSERT_TRUE(settle());
    // A failed request is logged and then handled like a reply without data, so both texts appear.
    EXPECT_TRUE(logs.contains("UIDating: the app list request failed: "));
    EXPECT_TRUE(logs.contains("----- -getNetAppResponse data isnull return!"));
    EXPECT_EQ(iconImage(0), "gmore/dt/x1.qjpg");
    EXPECT_TRUE(UIDating::netApps().empty());
}

TEST_F(PanelTest, ReplyAfterThePanelClosedIsKeptAndTouchesNothingOfIt) {
    state_->setFile("/icons/zero.png", pngPicture(48, 48));
    state_->setList("[" + app(0, "org.example.server.zero", url("/icons/zero.png")) + "]");
    open(0);
    // Without this reference the closed panel could be freed before its fields are checked.
    engine::RefPtr<UIDating> closed(panel());
    backKey();  // closes before the reply is in
    engine::stepFrames(1);
    EXPECT_EQ(panels(), 0u);
    logs.clear();
    sent.clear();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(logs.contains("-------   getNetAppResponse end"));
    ASSERT_EQ(UIDating::netApps().size(), 1u);
    // This text would show that an icon had started to load its server picture.
    EXPECT_FALSE(logs.contains("DtModel::initNetPic"));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(closed->pkgListA[0], promo::kBuiltInPackages[0]);
    EXPECT_EQ(closed->appPics[0]->getTexture()->name(), "gmore/dt/x1.qjpg");
    // The next panel binds it from memory.
    open(0);
    // The icon is the only request, which shows that the list itself came from memory.
    EXPECT_EQ(sent, std::vector<std::string>{url("/icons/zero.png")});
    EXPECT_EQ(panel()->pkgListA[0], "org.example.server.zero");
    ASSERT_TRUE(settle());
}

TEST_F(PanelTest, ScreenReplacedWithThePanelOpenAndRequestsInFlight) {
    state_->setFile("/icons/zero.png", pngPicture(48, 48));
    state_->setList("[" + app(0, "org.example.server.zero", url("/icons/zero.png")) + "]");
    {
        // The inner block releases the lock before the panel opens and the server has to answer.
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Holds the reply back long enough for the screen to be replaced first.
        state_->listDelayMs = 200;
    }
    // The list request is in flight when the home screen goes: the reply is kept, the panel that
    // went with its scene is not touched.
    open(0);
    engine::RefPtr<UIDating> first(panel());
    Director::getInstance()->replaceScene(GkLayer::createScene(0));
    engine::stepFrames(1);
    ASSERT_TRUE(settle());
    ASSERT_EQ(UIDating::netApps().size(), 1u);
    // The panel is still alive through the reference but no longer part of a running scene.
    EXPECT_FALSE(first->isRunning());
    EXPECT_EQ(first->pkgListA[0], promo::kBuiltInPackages[0]);
    EXPECT_EQ(first->appPics[0]->getTexture()->name(), "gmore/dt/x1.qjpg");

    // A panel bound from memory with its icon download in flight when its screen goes: the icon
    // is cached, the icon that left the scene keeps its local picture.
    Director::getInstance()->replaceScene(HomeLayer::createScene(0));
    engine::stepFrames(1);
    sent.clear();
    logs.clear();
    // No frame between: the download cannot complete before the screen has gone.
    UIDating::PopDating(Director::getInstance()->getRunningScene(), 0);
    EXPECT_EQ(sent, std::vector<std::string>{url("/icons/zero.png")});
    ASSERT_NE(panel(), nullptr);
    // Taken while the panel is still up, since panel() searches only the running scene.
    engine::RefPtr<DtModel> icon(panel()->appPics[0]);
    Director::getInstance()->replaceScene(GkLayer::createScene(0));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(DtModel::isExist(url("/icons/zero.png")));
    EXPECT_TRUE(logs.contains("onDownloadCompleted.size="));
    EXPECT_EQ(icon->getTexture()->name(), "gmore/dt/x1.qjpg");
}

TEST_F(PanelTest, ShutdownWithRequestsInFlightDropsTheirCompletionsAndReleasesTheirTargets) {
    const std::string icon = url("/icons/zero.png");
    state_->setFile("/icons/zero.png", pngPicture(48, 48));
    state_->setList("[" + app(0, "org.example.server.zero", icon) + "]");
    open(0);
    ASSERT_TRUE(settle());
    panel()->goHome();
    // remove() returns false for a missing file, so this also proves that the icon had been
    // cached. With the file gone, the next panel has to download it again.
    ASSERT_TRUE(fs::remove(DtModel::getImagePath(icon)));
    sent.clear();

    // One panel binds from memory and downloads its icon; after the list is forgotten another asks
    // the server again. Both close at once, with no frame between, so both requests are out.
    engine::Scene* home = Director::getInstance()->getRunningScene();
    UIDating::PopDating(home, 0);
    ASSERT_NE(panel(), nullptr);
    engine::RefPtr<DtModel> downloading(panel()->appPics[0]);
    panel()->goHome();
    // Makes the second panel ask for the list, which gives one request of each kind in flight.
    UIDating::clearNetApps();
    UIDating::PopDating(home, 0);
    ASSERT_NE(panel(), nullptr);
    engine::RefPtr<UIDating> asking(panel());
    asking->goHome();
    // The order follows the two panels: the icon for the one bound from memory, then the list for
    // the one that found nothing kept.
    EXPECT_EQ(sent, (std::vector<std::string>{icon, listUrl()}));
    EXPECT_EQ(engine::network::HttpClient::getInstance()->pendingCount(), 2u);

    logs.clear();
    engine::network::HttpClient::destroyInstance();  // the first step of the game's shutdown
    // Gives any completion left in a queue the chance to run, so its absence from the log means
    // something.
    engine::stepFrames(2);
    EXPECT_FALSE(logs.contains("response code: "));
    EXPECT_FALSE(logs.contains("return ret = "));
    // The requests let go of their targets: only this test holds them now.
    EXPECT_EQ(downloading->referenceCount(), 1u);
    EXPECT_EQ(asking->referenceCount(), 1u);
    EXPECT_TRUE(UIDating::netApps().empty());
    // The file was deleted above, so finding it here would mean that the dropped download had
    // still been written.
    EXPECT_FALSE(DtModel::isExist(icon));
}

TEST_F(PanelTest, TabSwitchCloseButtonAndBackKey) {
    state_->setList("[]");
    open(0);
    ASSERT_TRUE(settle());
    hostCalls.clear();
    tapPanel(11);  // the tab shown: nothing
    EXPECT_TRUE(hostCalls.empty());
    EXPECT_EQ(panel()->mode, 0);
    EXPECT_TRUE(logs.contains("UIDating>>>>>>>>>>>>>>>>>> click"));

    tapPanel(12);
    // The old panel must be gone by now, or two would be counted.
    ASSERT_EQ(panels(), 1u);
    EXPECT_EQ(panel()->mode, 1);
    EXPECT_EQ(hostCalls, std::vector<std::string>{"showOrHideAd 1001"});  // hidden again, never shown
    ASSERT_TRUE(settle());

    hostCalls.clear();
    tapPanel(13);
    EXPECT_EQ(panels(), 0u);
    // Opening a panel sends 1001 to the host and closing it sends 1002; the tab switch above sent
    // no 1002 in between.
    EXPECT_EQ(hostCalls, std::vector<std::string>{"showOrHideAd 1002"});

    // The back key closes the panel first, then reaches the home screen, which asks to exit.
    open(1);
    ASSERT_TRUE(settle());
    hostCalls.clear();
    backKey();
    engine::stepFrames(1);
    EXPECT_EQ(panels(), 0u);
    EXPECT_EQ(hostCalls, (std::vector<std::string>{"showOrHideAd 1002", "backButtonClicked -"}));
}

TEST_F(PanelTest, AppTapEndsThePulseWithOneQuickPulse) {
    state_->setList("[]");
    open(0);
    ASSERT_TRUE(settle());
    DtModel* first = panel()->appPics[0];
    // The wait for the reply ran a number of frames that depends on the machine, so the pulse may
    // be anywhere in its 1.8 s cycle: look at a whole half cycle.
    float largest = 0;
    // The loop has to span at least 0.9 s, half of the cycle; at 1/60 s a frame, 60 frames make 1
    // s.
    for (int i = 0; i < 60; ++i) {
        engine::stepFrames(1);
        // A single reading could fall where the scale is 1, so the largest one is kept.
        largest = std::max(largest, first->getScale());
    }
    EXPECT_GT(largest, 1.0f);  // pulsing
    tapPanel(21);
    // Looks into the middle of the quick pulse, which stays within 1.1 and is over by 0.5 s after
    // the tap.
    engine::stepSeconds(0.1);
    EXPECT_GT(first->getScale(), 1.0f);
    EXPECT_LE(first->getScale(), 1.1f);
    engine::stepSeconds(0.4);
    EXPECT_FLOAT_EQ(first->getScale(), 1.0f);
    engine::stepSeconds(2);
    EXPECT_FLOAT_EQ(first->getScale(), 1.0f);  // the endless pulse is over
    // The scale alone could be 1 by chance at this moment of a pulse; having no running action
    // rules that out.
    EXPECT_EQ(first->getNumberOfRunningActions(), 0u);
    EXPECT_TRUE(logs.contains(std::string("UIDating::showAd :") + promo::kBuiltInPackages[0]));
    EXPECT_TRUE(logs.contains("UIDating::showApp android "));
}

TEST_F(PanelTest, MissingHostMethodsAreLoggedAndThePanelGoesOn) {
    engine::DesktopHost& host = engine::JniHelper::desktopHost();
    // Must come before open(), because opening a panel already makes the showOrHideAd call.
    host.remove(host::kTarnUtil, "showOrHideAd", "(I)V");
    host.remove(host::kTarnUtil, "showApp", "(Ljava/lang/String;)V");
    state_->setList("[]");
    open(0);
    EXPECT_TRUE(logs.contains("jni-java: payProp method not exist!"));
    tapPanel(22);
    EXPECT_TRUE(logs.contains("jni-java: showApp method not exist!"));
    // Closing calls showOrHideAd as well; the panel has to go even though the host lacks the
    // method.
    tapPanel(13);
    EXPECT_EQ(panels(), 0u);
    ASSERT_TRUE(settle());
}

// ---- the reply on its own ----

TEST(AppListParse, MembersAreReadOrSkipped) {
    engine::LogCapture logs;
    struct Case {
        const char* name;
        std::string body;
        bool hasList;
        std::vector<std::pair<int, std::string>> apps;  // posid, package
    };
    const Case cases[] = {
        {"array",
         "[{\"posid\":3,\"packagename\":\"org.example.a\",\"iconurl\":\"https://h/a.png\"}]",
         true,
         {{3, "org.example.a"}}},
        {"missing posid is 0", "[{\"packagename\":\"org.example.a\"}]", true, {{0, "org.example.a"}}},
        {"fraction dropped", "[{\"posid\":23.9,\"packagename\":\"org.example.a\"}]", true, {{23, "org.example.a"}}},
        {"negative kept", "[{\"posid\":-4,\"packagename\":\"org.example.a\"}]", true, {{-4, "org.example.a"}}},
        {"posid as text is absent",
         "[{\"posid\":\"7\",\"packagename\":\"org.example.a\"}]",
         true,
         {{0, "org.example.a"}}},
        {"posid beyond 32 bits",
         "[{\"posid\":1e12,\"packagename\":\"org.example.a\"},{\"posid\":1,\"packagename\":\"b\"}]",
         true,
         {{1, "b"}}},
        {"huge unsigned posid", "[{\"posid\":18446744073709551615,\"packagename\":\"org.example.a\"}]", false, {}},
        {"non-objects skipped",
         "[1,null,\"x\",[],{\"posid\":2,\"packagename\":\"org.example.b\"}]",
         true,
         {{2, "org.example.b"}}},
        {"package of another type", "[{\"posid\":2,\"packagename\":5}]", false, {}},
        {"empty package", "[{\"posid\":2,\"packagename\":\"\"}]", false, {}},
        {"object root", "{\"b\":{\"posid\":1,\"packagename\":\"org.example.b\"}}", true, {{1, "org.example.b"}}},
        {"scalar root", "12345", false, {}},
        {"nested too deep", std::string(100, '[') + std::string(100, ']'), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        promo::AppListReply r = promo::parseAppList(c.body);
        EXPECT_FALSE(r.tooShort);
        EXPECT_EQ(r.hasList, c.hasList);
        ASSERT_EQ(r.apps.size(), c.apps.size());
        for (size_t i = 0; i < c.apps.size(); ++i) {
            EXPECT_EQ(r.apps[i].posid, c.apps[i].first);
            EXPECT_EQ(r.apps[i].packagename, c.apps[i].second);
        }
    }
    // An icon address of another type is absent.
    promo::AppListReply r = promo::parseAppList("[{\"packagename\":\"org.example.a\",\"iconurl\":[1]}]");
    ASSERT_EQ(r.apps.size(), 1u);
    EXPECT_EQ(r.apps[0].iconurl, "");
    // 2 bytes or fewer: no data at all.
    for (const char* tiny : {"", "[", "[]", "{}"}) EXPECT_TRUE(promo::parseAppList(tiny).tooShort) << tiny;
    // NUL bytes inside the body are part of it (the body is not a C string).
    EXPECT_FALSE(promo::parseAppList(std::string("[\0]", 3)).hasList);
}

TEST(AppListParse, LongRepliesAreCut) {
    engine::LogCapture logs;
    std::string body = "[";
    for (int i = 0; i < 1000; ++i)
        body += std::string(i ? "," : "") + "{\"posid\":" + std::to_string(i % 40) + ",\"packagename\":\"p" +
                std::to_string(i) + "\"}";
    body += "]";
    promo::AppListReply r = promo::parseAppList(body);
    ASSERT_EQ(r.apps.size(), promo::kMaxApps);
    EXPECT_EQ(r.apps.back().packagename, "p" + std::to_string(promo::kMaxApps - 1));
    EXPECT_TRUE(logs.contains("has 1000 members; only the first 300 are read"));
}

TEST(AppListParse, SlotsFollowTheTabAndTheEntry) {
    std::vector<MAppmodel> apps;
    for (int posid : {0, 9, 10, 19, 20, 29, 30, 39, 40, -1, -20, 3, 23}) {
        MAppmodel m;
        m.posid = posid;
        m.packagename = std::to_string(posid);
        apps.push_back(m);
    }
    auto slots = [&](int mode) {
        std::vector<std::string> out;
        for (const promo::AppSlot& s : promo::appSlots(apps, mode))
            out.push_back(std::to_string(s.entry) + "=" + s.app->packagename);
        return out;
    };
    EXPECT_EQ(slots(0), (std::vector<std::string>{"0=0", "9=9", "3=3"}));
    EXPECT_EQ(slots(1), (std::vector<std::string>{"0=20", "9=29", "0=40", "3=23"}));
    EXPECT_TRUE(slots(2).empty());
}

}  // namespace
