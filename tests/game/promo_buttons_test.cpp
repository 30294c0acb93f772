// The more buttons and the privacy buttons on the home, theme and level scenes: the open day on
// the local date, the process-wide host values, the pictures by package type, the positions,
// the taps and their host calls, and missing host methods.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/ui/Button.h"
#include "menus/GameThemeLayer.h"
#include "menus/GkLayer.h"
#include "menus/HomeLayer.h"
#include "promo/AppList.h"
#include "promo/ParentalGate.h"
#include "promo_support.h"

using namespace promotest;
using engine::Director;

namespace {

// Local noon of a date, as seconds since the epoch (the tests' time zone may be any).
double noonOf(int year, int month, int day) {
    // Value-initialised, so the fields left unset below, minutes and seconds, are 0 rather than
    // garbage that mktime would add in.
    std::tm t{};
    // tm counts years from 1900 and months from 0: 31 December 2024 goes in as 124, 11, 31.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // -1 leaves it to mktime to find out whether summer time holds on that date. Noon is far
    // enough from midnight that an hour's shift could not change the day.
    t.tm_isdst = -1;
    return double(std::mktime(&t));
}

class ButtonsTest : public PromoFixture {
protected:
    void setHost(const std::string& name, const char* sig, int value) {
        engine::JniHelper::desktopHost().define(host::kTarnUtil, name, sig, value);
    }
    void removeHost(const std::string& name, const char* sig) {
        engine::JniHelper::desktopHost().remove(host::kTarnUtil, name, sig);
    }
    std::vector<UIDtBtn*> moreLayers() { return findAll<UIDtBtn>(runningScene()); }
    UIDtBtn* moreLayer(int kind) {
        for (UIDtBtn* l : moreLayers())
            if (l->mode == kind) return l;
        return nullptr;
    }
    static engine::ui::Button* buttonOf(engine::Node* layer, int tag) {
        for (engine::ui::Button* b : findAll<engine::ui::Button>(layer))
            if (b->getTag() == tag) return b;
        return nullptr;
    }
    UIPrivcy* privacyLayer() {
        std::vector<UIPrivcy*> all = findAll<UIPrivcy>(runningScene());
        return all.size() == 1 ? all[0] : nullptr;
    }
    int count(const std::string& call) { return int(std::count(hostCalls.begin(), hostCalls.end(), call)); }
    // Runs the first scene, keeping what its building asked of the host.
    void start(engine::Scene* s) {
        Director::getInstance()->runWithScene(s);
        engine::stepFrames(1);
    }
    void replaceWith(engine::Scene* s) {
        Director::getInstance()->replaceScene(s);
        engine::stepFrames(1);
    }
};

// Dates are compared as yyyymmdd numbers: 20241231 is below 20250101 and hides the buttons, while
// the open day itself already shows them.
TEST_F(ButtonsTest, ButtonsShowFromTheOpenDayOn) {
    setHost("getOpenday", "()I", 20250101);
    engine::Clock::setVirtual(noonOf(2024, 12, 31));
    start(HomeLayer::createScene(0));
    EXPECT_TRUE(moreLayers().empty());
    EXPECT_EQ(UIDtBtn::today, 20241231);
    EXPECT_EQ(UIDtBtn::showTime, 20250101);
    replaceWith(GameThemeLayer::createScene(0));
    replaceWith(GkLayer::createScene(0));
    EXPECT_TRUE(moreLayers().empty());

    // Only the clock moves on. The scenes built from here on must read the date afresh, although
    // the open day stays the one stored by the first scene.
    engine::Clock::setVirtual(noonOf(2025, 1, 1));
    replaceWith(HomeLayer::createScene(0));
    // Home carries both kinds; the theme and level scenes carry only the promotion button.
    ASSERT_EQ(moreLayers().size(), 2u);
    EXPECT_NE(moreLayer(0), nullptr);
    EXPECT_NE(moreLayer(1), nullptr);
    replaceWith(GameThemeLayer::createScene(0));
    ASSERT_EQ(moreLayers().size(), 1u);
    EXPECT_EQ(moreLayers()[0]->mode, 0);
    replaceWith(GkLayer::createScene(0));
    ASSERT_EQ(moreLayers().size(), 1u);
    EXPECT_EQ(moreLayers()[0]->mode, 0);
    // Asked once for the process.
    EXPECT_EQ(count("getOpenday - = 20250101"), 1);
    // Six scenes were built by now, so a value fetched per scene would be counted more than once.
    EXPECT_EQ(count("getPkgType - = 0"), 1);
}

// A negative open day lies before every date, so the buttons show, but it is not kept as an
// answer: each later check asks the host again.
TEST_F(ButtonsTest, NegativeOpenDayShowsTheButtonsAndIsAskedAgain) {
    setHost("getOpenday", "()I", -1);
    start(HomeLayer::createScene(0));
    EXPECT_EQ(moreLayers().size(), 2u);
    replaceWith(GameThemeLayer::createScene(0));
    EXPECT_EQ(moreLayers().size(), 1u);
    // Home asks twice (two PopDating calls), the theme screen once more.
    EXPECT_EQ(count("getOpenday - = -1"), 3);
    // Here the answer is 0, which is kept, so one call serves both scenes.
    EXPECT_EQ(count("getPkgType - = 0"), 1);
    EXPECT_TRUE(logs.contains("getShowTime return = -1"));
}

TEST_F(ButtonsTest, PicturesFollowThePackageTypeAndButtonsSitAtTheEdges) {
    struct Case {
        int pkgType;
        const char* more;
        const char* agreement;
    };
    // Type 7 has no pictures of its own and falls back to those of type 0. Type 2 changes the
    // promotion picture but shares the agreement picture of type 0.
    const Case cases[] = {
        {0, "gmore/dt/button5.qtex", "gmore/agent0.png"},
        {1, "gmore/dt/more.qtex", "gmore/agent1.png"},
        {2, "gmore/dt/more_kelv.qtex", "gmore/agent0.png"},
        {7, "gmore/dt/button5.qtex", "gmore/agent0.png"},
    };
    for (auto [w, h] : {std::pair{1170, 540}, {960, 720}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " type " + std::to_string(c.pkgType));
            // The type is static and outlives the scene and the director. Without going back to
            // -1, which makes it be asked again, every case after the first would see the first
            // case's type.
            UIDtBtn::pkgType = -1;
            setHost("getPkgType", "()I", c.pkgType);
            Director::reset();
            boot(w, h);
            run(HomeLayer::createScene(0));
            // The expected positions come from the visible size, so the same distances from the
            // edges are checked for the wide view and the 4:3 one.
            const engine::Size v = Director::getInstance()->getVisibleSize();
            engine::ui::Button* promo = buttonOf(moreLayer(0), 104);
            engine::ui::Button* more = buttonOf(moreLayer(1), 104);
            ASSERT_NE(promo, nullptr);
            ASSERT_NE(more, nullptr);
            EXPECT_EQ(moreLayer(0)->getLocalZOrder(), 100);
            EXPECT_EQ(promo->getLocalZOrder(), 110);
            EXPECT_EQ(promo->normalImage(), c.more);
            EXPECT_EQ(promo->pressedImage(), c.more);
            EXPECT_EQ(promo->disabledImage(), "");
            EXPECT_EQ(more->normalImage(), "gmore/dt/morexuexi.png");
            EXPECT_FLOAT_EQ(promo->getPosition().x, v.width - 60);
            EXPECT_FLOAT_EQ(promo->getPosition().y, v.height / 2);
            EXPECT_FLOAT_EQ(more->getPosition().x, v.width - 70);
            EXPECT_FLOAT_EQ(more->getPosition().y, v.height - 70);
            UIPrivcy* priv = privacyLayer();
            ASSERT_NE(priv, nullptr);
            EXPECT_EQ(priv->getLocalZOrder(), 100);
            engine::ui::Button* privacy = buttonOf(priv, 104);
            engine::ui::Button* agreement = buttonOf(priv, 105);
            ASSERT_NE(privacy, nullptr);
            ASSERT_NE(agreement, nullptr);
            EXPECT_EQ(privacy->normalImage(), "gmore/pr2.png");
            EXPECT_FLOAT_EQ(privacy->getPosition().x, v.width);
            EXPECT_FLOAT_EQ(privacy->getPosition().y, 30);
            EXPECT_EQ(agreement->normalImage(), c.agreement);
            EXPECT_FLOAT_EQ(agreement->getPosition().x, v.width - 60);
            EXPECT_FLOAT_EQ(agreement->getPosition().y, 100);
            // The promotion button rocks between 30 and -30 degrees; the more-games button stands
            // still.
            float lowest = 0, highest = 0;
            // Three seconds, sampled every frame. Both extremes start at 0, so a button that never
            // turned would fail, and the exact comparison needs a frame that lands on the full
            // swing each way.
            for (int i = 0; i < 3 * 60; ++i) {
                engine::stepFrames(1);
                lowest = std::min(lowest, promo->getRotation());
                highest = std::max(highest, promo->getRotation());
            }
            EXPECT_FLOAT_EQ(highest, 30);
            EXPECT_FLOAT_EQ(lowest, -30);
            EXPECT_EQ(more->getRotation(), 0);
        }
    }
}

// Only the answer 1 shows the agreement button; 0 and 2 hide it. A missing method counts as 1, so
// the button shows then too.
TEST_F(ButtonsTest, AgreementButtonFollowsTheHostEveryVisit) {
    struct Case {
        std::optional<int> answer;
        bool shown;
    };
    const Case cases[] = {{1, true}, {0, false}, {2, false}, {std::nullopt, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? std::to_string(*c.answer) : "missing");
        if (c.answer)
            setHost("IsShowCommAgent", "()I", *c.answer);
        else
            removeHost("IsShowCommAgent", "()I");
        // Cleared before the scene is built, because the question is asked and logged during
        // building.
        logs.clear();
        hostCalls.clear();
        Director::reset();
        boot();
        // start rather than run, since run clears the log that is checked below.
        start(HomeLayer::createScene(0));
        UIPrivcy* priv = privacyLayer();
        ASSERT_NE(priv, nullptr);
        EXPECT_NE(buttonOf(priv, 104), nullptr);
        EXPECT_EQ(buttonOf(priv, 105) != nullptr, c.shown);
        // The host's answer is stored as it came, so 2 stays 2 instead of becoming a plain yes or
        // no.
        EXPECT_EQ(UIPrivcy::showAgent, c.answer.value_or(1));
        EXPECT_TRUE(logs.contains(c.answer ? "IsShowCommAgent return = " + std::to_string(*c.answer)
                                           : std::string("jni-java: IsShowCommAgent method not exist!")));
    }
    // Asked again on every return home; the theme screen has no privacy layer.
    setHost("IsShowCommAgent", "()I", 1);
    // Drops the calls of the cases above, so the count at the end covers only the return home.
    hostCalls.clear();
    replaceWith(GameThemeLayer::createScene(0));
    EXPECT_EQ(privacyLayer(), nullptr);
    replaceWith(HomeLayer::createScene(0));
    EXPECT_EQ(count("IsShowCommAgent - = 1"), 1);
}

TEST_F(ButtonsTest, TapsHandTheirRequestsToTheHost) {
    state_->setList("[]");
    run(HomeLayer::createScene(0));
    ASSERT_EQ(engine::SimpleAudioEngine::getInstance()->isBackgroundMusicPlaying(), true);

    // The more-games button opens the panel in its first tab; the music goes on.
    tapNode(buttonOf(moreLayer(1), 104));
    EXPECT_TRUE(logs.contains("UIDtBtn>>>>>>>>>>>>>>>>>> click"));
    EXPECT_TRUE(logs.contains("UIDtBtn::disableExitDialog "));
    EXPECT_TRUE(logs.contains("CommonUtils::disableExitDialog "));
    std::vector<UIDating*> panels = findAll<UIDating>(runningScene());
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]->mode, 0);
    EXPECT_EQ(panels[0]->getParent(), Director::getInstance()->getRunningScene());
    EXPECT_EQ(count("disableExitDialog 1"), 1);
    EXPECT_EQ(count("showOrHideAd 1001"), 1);
    EXPECT_TRUE(gametest::audio()->musicState() == engine::RecordingAudioBackend::MusicState::Playing);
    ASSERT_TRUE(settle());
    panels[0]->goHome();
    engine::stepFrames(1);

    // The promotion button stops the music and asks the host for "TMS_APP".
    hostCalls.clear();
    gametest::audio()->clearCalls();
    tapNode(buttonOf(moreLayer(0), 104));
    EXPECT_EQ(hostCalls, (std::vector<std::string>{"disableExitDialog 1", "showApp TMS_APP"}));
    EXPECT_EQ(gametest::audio()->calls(), std::vector<std::string>{"stopBackgroundMusic"});
    EXPECT_TRUE(logs.contains("UIDtBtn::showApp android "));
    EXPECT_TRUE(findAll<UIDating>(runningScene()).empty());

    // The host's return brings the menu music back: its resume cannot restart a stopped track.
    host::ControlSound(1);
    engine::stepFrames(1);
    EXPECT_EQ(gametest::audio()->musicState(), engine::RecordingAudioBackend::MusicState::Playing);
    EXPECT_EQ(gametest::audio()->track(), "snd/bg.mp3");
    // Paused by the host and resumed: the track goes on, not started again.
    const unsigned starts = gametest::audio()->trackStarts();
    host::ControlSound(0);
    engine::stepFrames(1);
    host::ControlSound(1);
    engine::stepFrames(1);
    EXPECT_EQ(gametest::audio()->musicState(), engine::RecordingAudioBackend::MusicState::Playing);
    EXPECT_EQ(gametest::audio()->trackStarts(), starts);
    // With the switch off the promotion button's stop stays a stop.
    GameData::sharedGameData()->setBackGroundMusic(false);
    tapNode(buttonOf(moreLayer(0), 104));
    host::ControlSound(1);
    engine::stepFrames(1);
    EXPECT_EQ(gametest::audio()->musicState(), engine::RecordingAudioBackend::MusicState::Stopped);
    GameData::sharedGameData()->setBackGroundMusic(true);

    // The privacy and agreement buttons.
    hostCalls.clear();
    tapNode(buttonOf(privacyLayer(), 104));
    EXPECT_EQ(hostCalls, std::vector<std::string>{"showPrivcyDlg 1"});
    EXPECT_TRUE(logs.contains("UIPrivcy>>>>>>>>>>>>>>>>>> click"));
    EXPECT_TRUE(logs.contains("UIPrivcy::showPrivcyDlg "));
    EXPECT_TRUE(logs.contains("CommonUtils::showPrivcyDlg "));
    hostCalls.clear();
    tapNode(buttonOf(privacyLayer(), 105));
    EXPECT_EQ(hostCalls, std::vector<std::string>{"showCommAgent 0"});
    EXPECT_TRUE(logs.contains("UIPrivcy>>>>>>>>>>>>>>>>>> showCommAgent click"));

    // The back key is the home screen's alone: the overlays do nothing with it.
    hostCalls.clear();
    backKey();
    EXPECT_EQ(hostCalls, std::vector<std::string>{"backButtonClicked -"});
}

TEST_F(ButtonsTest, MissingHostMethodsAreLoggedAndDefaultsApply) {
    // Each removal needs the exact signature: the questions return an int, the commands take an
    // int, and showApp takes a string.
    for (const char* m : {"getOpenday", "getPkgType", "IsShowCommAgent"}) removeHost(m, "()I");
    for (const char* m : {"disableExitDialog", "showCommAgent", "showPrivcyDlg"}) removeHost(m, "(I)V");
    removeHost("showApp", "(Ljava/lang/String;)V");
    run(HomeLayer::createScene(0));
    // The log of building is cleared by run(); build once more to see it.
    replaceWith(HomeLayer::createScene(0));
    // A missing open day is stored as 0, which no date is below, so the buttons show; a missing
    // package type gives 0 and its pictures.
    EXPECT_EQ(UIDtBtn::showTime, 0);
    EXPECT_EQ(UIDtBtn::pkgType, 0);
    // This is logged in the second build although the open day is already stored, so the line
    // marks the call and not a question to the host.
    EXPECT_TRUE(logs.contains("UIDtBtn::getShowTime "));
    EXPECT_TRUE(logs.contains("UIDtBtn::getShowAgent "));
    // Unlike the two stored values, this one is asked in every build, so its message appears
    // again.
    EXPECT_TRUE(logs.contains("jni-java: IsShowCommAgent method not exist!"));
    ASSERT_EQ(moreLayers().size(), 2u);
    EXPECT_EQ(buttonOf(moreLayer(0), 104)->normalImage(), "gmore/dt/button5.qtex");
    EXPECT_NE(buttonOf(privacyLayer(), 105), nullptr);

    // One tap makes two host calls; the first being missing must not keep the second from being
    // tried.
    tapNode(buttonOf(moreLayer(0), 104));
    EXPECT_TRUE(logs.contains("jni-java: disableExitDialog method not exist!"));
    EXPECT_TRUE(logs.contains("jni-java: showApp method not exist!"));
    tapNode(buttonOf(privacyLayer(), 104));
    EXPECT_TRUE(logs.contains("jni-java: showPrivcyDlg method not exist!"));
    tapNode(buttonOf(privacyLayer(), 105));
    EXPECT_TRUE(logs.contains("jni-java: showCommAgent method not exist!"));
}

TEST_F(ButtonsTest, MissingOpenDayAndPackageTypeAreLoggedOnce) {
    removeHost("getOpenday", "()I");
    removeHost("getPkgType", "()I");
    logs.clear();
    // Building alone asks the host, so the scene is never run.
    engine::Scene* s = HomeLayer::createScene(0);
    (void)s;
    // The message says getShowTime although the host method is called getOpenday.
    EXPECT_TRUE(logs.contains("jni-java: getShowTime method not exist!"));
    EXPECT_TRUE(logs.contains("jni-java: getPkgType method not exist!"));
    // Leaves only what the level scene's building logs for the last check.
    logs.clear();
    s = GkLayer::createScene(0);
    EXPECT_FALSE(logs.contains("method not exist"));  // stored as 0: not asked again
}

}  // namespace

namespace {

// The same buttons with the grown-ups' gate turned on by the boot.
class GatedTest : public ButtonsTest {
protected:
    GatedTest() { withParentalGate = true; }
    static ParentalGate* gate() { return ParentalGate::openGate(); }
    static engine::ui::Button* gateButton(int tag) { return gate() != nullptr ? buttonOf(gate(), tag) : nullptr; }
    // The answer button whose number is (or is not) the sum asked for.
    static engine::ui::Button* answerButton(bool right) {
        ParentalGate* g = gate();
        if (g == nullptr) return nullptr;
        for (int i = 0; i < 3; ++i)
            if ((g->choices[size_t(i)] == g->answer) == right) return gateButton(ParentalGate::kFirstAnswer + i);
        return nullptr;
    }
};

}  // namespace

// Every hand-over to the host waits behind the gate: a wrong answer, the close button or taps
// beside the gate's buttons hand nothing over; the right answer hands over exactly once.
TEST_F(GatedTest, EveryHandOverWaitsForAGrownUp) {
    state_->setList("[]");
    struct HandOver {
        const char* name;
        std::function<engine::Node*()> button;
        std::vector<std::string> calls;  // what reaches the host once the gate is passed
    };
    const std::vector<HandOver> handOvers = {
        {"promotion button",
         [this] { return buttonOf(moreLayer(0), 104); },
         {"disableExitDialog 1", "showApp TMS_APP"}},
        {"privacy button", [this] { return buttonOf(privacyLayer(), 104); }, {"showPrivcyDlg 1"}},
        {"agreement button", [this] { return buttonOf(privacyLayer(), 105); }, {"showCommAgent 0"}},
        {"exit button",
         [this] { return buttonOf(findAll<HomeLayer>(runningScene()).front(), 103); },
         {"backButtonClicked -"}},
        {"more-games icon",
         [] {
             std::vector<UIDating*> panels = findAll<UIDating>(runningScene());
             return panels.empty() ? nullptr : buttonOf(panels[0], 21);
         },
         {"showApp " + std::string(promo::kBuiltInPackages[0])}},
    };
    for (const HandOver& h : handOvers) {
        SCOPED_TRACE(h.name);
        run(HomeLayer::createScene(0));
        if (std::string(h.name) == "more-games icon") {
            tapNode(buttonOf(moreLayer(1), 104));  // opening the panel hands nothing over
            ASSERT_TRUE(settle());
            EXPECT_EQ(gate(), nullptr);
        }
        for (const char* wayOut : {"wrong answer", "close", "right answer"}) {
            SCOPED_TRACE(wayOut);
            hostCalls.clear();
            tapNode(h.button());
            ASSERT_NE(gate(), nullptr) << "the gate opens";
            EXPECT_TRUE(hostCalls.empty()) << "nothing reaches the host before the answer";
            EXPECT_TRUE(logs.contains("ParentalGate: " + std::to_string(gate()->first) + " + " +
                                      std::to_string(gate()->second) + " asked"));
            // A child's taps on what lies beneath, and a second tap of the same button, do nothing.
            tapNode(h.button());
            auto* input = Director::getInstance()->getEventDispatcher();
            input->touchBegan(0, engine::Vec2(20, 20));
            input->touchEnded(0, engine::Vec2(20, 20));
            engine::stepFrames(1);
            EXPECT_TRUE(hostCalls.empty());
            EXPECT_EQ(findAll<ParentalGate>(runningScene()).size(), 1u);
            if (std::string(wayOut) == "wrong answer") tapNode(answerButton(false));
            if (std::string(wayOut) == "close") tapNode(gateButton(ParentalGate::kClose));
            if (std::string(wayOut) == "right answer") tapNode(answerButton(true));
            EXPECT_EQ(gate(), nullptr) << "the gate closes either way";
            if (std::string(wayOut) == "right answer") {
                EXPECT_EQ(hostCalls, h.calls);
            } else {
                EXPECT_TRUE(hostCalls.empty());
            }
            if (Director::getInstance()->hasEnded()) break;
        }
        Director::reset();
        boot();
    }
}
