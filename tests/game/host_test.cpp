// The host bridge (every outgoing method present and missing), ControlSound from the host's own
// thread, the exit request, the screen-kind notice, the application delegate and the native entry.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <jni.h>

#include "GameTestSupport.h"
#include "app/AppDelegate.h"
#include "host/HostBridge.h"
#include "menus/HomeLayer.h"
#include "state/SoundManager.h"

using namespace engine;
using namespace gametest;

// The app's Android glue: the native entry and the activity's native method, as the JVM and the
// engine's glue call them.
extern "C" JNIEXPORT void JNICALL solar_android_app_init(JNIEnv* env);
extern "C" JNIEXPORT void JNICALL Java_com_kelvora_lumen_OrbActivity_ControlSound(JNIEnv* env, jobject thiz,
                                                                                  jint value);

namespace {

struct HostCase {
    const char* method;
    std::function<std::optional<int>()> call;
    const char* presentCall;  // what the host sees
    const char* missingLog;   // empty: nothing logged
    std::optional<int> presentResult;
};

std::vector<HostCase> hostCases() {
    auto v = [](std::function<void()> f) {
        return [f] {
            f();
            return std::optional<int>();
        };
    };
    return {
        {"info", v([] { host::info(1001); }), "info 1001", "jni-java: payProp method not exist!", std::nullopt},
        {"backButtonClicked", [] { return std::optional<int>(host::backButtonClicked() ? 1 : 0); },
         "backButtonClicked -", "", 1},
        {"showOrHideAd", v([] { host::showOrHideAd(1002); }), "showOrHideAd 1002",
         "jni-java: payProp method not exist!", std::nullopt},
        {"showApp", v([] { host::showApp("TMS_APP"); }), "showApp TMS_APP", "jni-java: showApp method not exist!",
         std::nullopt},
        {"disableExitDialog", v([] { host::disableExitDialog(1); }), "disableExitDialog 1",
         "jni-java: disableExitDialog method not exist!", std::nullopt},
        {"getOpenday", [] { return host::getOpenday(); }, "getOpenday - = 0", "jni-java: getShowTime method not exist!",
         0},
        {"getPkgType", [] { return host::getPkgType(); }, "getPkgType - = 0", "jni-java: getPkgType method not exist!",
         0},
        {"IsShowCommAgent", [] { return host::IsShowCommAgent(); }, "IsShowCommAgent - = 1",
         "jni-java: IsShowCommAgent method not exist!", 1},
        {"showCommAgent", v([] { host::showCommAgent(0); }), "showCommAgent 0",
         "jni-java: showCommAgent method not exist!", std::nullopt},
        {"showPrivcyDlg", v([] { host::showPrivcyDlg(1); }), "showPrivcyDlg 1",
         "jni-java: showPrivcyDlg method not exist!", std::nullopt},
    };
}

}  // namespace

// Present: one call reaching the host with the argument, the answer passed back, nothing logged.
// Missing: the method's message, no call, and the default left to the caller.
TEST_F(GameFixture, EveryHostMethodPresentAndMissing) {
    ASSERT_EQ(host::methods().size(), hostCases().size());
    for (const HostCase& c : hostCases()) {
        const host::Method* m = host::findMethod(c.method);
        ASSERT_NE(m, nullptr) << c.method;
        hostCalls.clear();
        logs.clear();
        std::optional<int> r = c.call();
        EXPECT_EQ(hostCalls, std::vector<std::string>{c.presentCall}) << c.method;
        EXPECT_TRUE(logs.lines().empty()) << c.method;
        if (c.presentResult) { EXPECT_EQ(r, c.presentResult) << c.method; }

        JniHelper::desktopHost().remove(m->className, m->name, m->signature);
        hostCalls.clear();
        logs.clear();
        r = c.call();
        EXPECT_EQ(hostCalls, std::vector<std::string>{std::string("missing ") + c.method}) << c.method;
        if (*c.missingLog)
            EXPECT_EQ(logs.lines(), std::vector<std::string>{c.missingLog}) << c.method;
        else
            EXPECT_TRUE(logs.lines().empty()) << c.method;
        if (c.presentResult) {
            EXPECT_EQ(r, std::string(c.method) == "backButtonClicked" ? std::optional<int>(0) : std::nullopt);
        }
    }
    EXPECT_EQ(host::findMethod("payProp"), nullptr);
}

// The desktop host answers what the app relies on.
TEST_F(GameFixture, DesktopHostAnswers) {
    JniHelper::desktopHost().define(host::kTarnUtil, "getOpenday", "()I", 20250101);
    EXPECT_EQ(host::getOpenday(), 20250101);
    host::defineDesktopMethods(JniHelper::desktopHost());
    EXPECT_EQ(host::getOpenday(), 0);
    EXPECT_EQ(host::IsShowCommAgent(), 1);
}

// showAd: two log lines, then the host's info with the code; without it the payProp message.
TEST_F(GameFixture, ShowAdTellsTheHost) {
    GameData::showAd(1);
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"CommonUtils::showAd ", "CommonUtils::showAd2 "}));
    EXPECT_EQ(hostCalls, std::vector<std::string>{"info 1"});
    JniHelper::desktopHost().remove(host::kActivity, "info", "(I)V");
    logs.clear();
    GameData::showAd(1002);
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"CommonUtils::showAd ", "CommonUtils::showAd2 ",
                                                      "jni-java: payProp method not exist!"}));
}

// ExitGame: found, the GBK "found" text and the host's call, the game goes on; missing, the two
// GBK texts and the engine ends.
TEST_F(GameFixture, ExitGameFoundAndMissing) {
    Director::getInstance()->runWithScene(Scene::create());
    GameData* data = GameData::sharedGameData();
    logs.clear();
    data->ExitGame();
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"jni:\xb4\xcb\xba\xaf\xca\xfd\xb4\xe6\xd4\xda"});
    EXPECT_EQ(hostCalls, std::vector<std::string>{"backButtonClicked -"});
    stepFrames(1);
    EXPECT_FALSE(Director::getInstance()->hasEnded());

    JniHelper::desktopHost().remove(host::kActivity, "backButtonClicked", "()V");
    logs.clear();
    data->ExitGame();
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"jni:\xb4\xcb\xba\xaf\xca\xfd\xb2\xbb\xb4\xe6\xd4\xda",
                                                      "jni-java\xba\xaf\xca\xfd\xd6\xb4\xd0\xd0\xcd\xea\xb1\xcf"}));
    stepFrames(1);
    EXPECT_TRUE(Director::getInstance()->hasEnded());
}

// ControlSound from the host's own thread acts on the main thread's next frame: 0 pauses whatever
// the switch says, non-zero resumes only while the switch is on.
TEST_F(GameFixture, ControlSoundFromAnotherThread) {
    Director::getInstance()->runWithScene(Scene::create());
    SoundManager::sharedSoundManager()->playBackgroundMusic("snd/bg.mp3");
    audio()->clearCalls();
    struct Case {
        bool music;
        int value;
        std::vector<std::string> calls;
    };
    for (const Case& c :
         {Case{true, 0, {"pauseBackgroundMusic"}}, Case{true, 1, {"resumeBackgroundMusic"}},
          Case{false, 0, {"pauseBackgroundMusic"}}, Case{false, 7, {}}, Case{true, -3, {"resumeBackgroundMusic"}}}) {
        GameData::sharedGameData()->setBackGroundMusic(c.music);
        audio()->clearCalls();
        logs.clear();
        std::thread hostThread([&] { Java_com_kelvora_lumen_OrbActivity_ControlSound(nullptr, nullptr, c.value); });
        hostThread.join();
        EXPECT_TRUE(audio()->calls().empty());
        EXPECT_TRUE(logs.lines().empty());
        stepFrames(1);
        EXPECT_EQ(audio()->calls(), c.calls) << c.value;
        EXPECT_TRUE(logs.contains("GameData::ControlSound  " + std::to_string(c.value))) << c.value;
    }
}

// The host pauses the music right after sending the app to the background: the call must act
// although the frame loop is stopped, or the music would play on behind the host's back.
TEST_F(GameFixture, ControlSoundActsWhileInTheBackground) {
    AppDelegate app;
    Director::getInstance()->runWithScene(Scene::create());
    SoundManager::sharedSoundManager()->playBackgroundMusic("snd/bg.mp3");
    app.applicationDidEnterBackground();
    audio()->clearCalls();
    std::thread hostThread([] { Java_com_kelvora_lumen_OrbActivity_ControlSound(nullptr, nullptr, 0); });
    hostThread.join();
    stepFrames(1);
    EXPECT_EQ(audio()->calls(), (std::vector<std::string>{"pauseBackgroundMusic"}));
    EXPECT_EQ(audio()->musicState(), RecordingAudioBackend::MusicState::Paused);
    app.applicationWillEnterForeground();
}

// Launch: a GL view "My Game" when there is none, the design resolution, no statistics, 1/60 s,
// the home scene run without a transition. Background stops the loop and foreground restarts it,
// neither touching audio.
TEST_F(GameFixture, DelegateLaunchBackgroundForeground) {
    Director::reset();
    bootHeadless(1170, 540);
    Director* d = Director::getInstance();
    d->setSceneObserver([this](const char* how, Scene* s, const std::string& t) {
        scenes.push_back(std::string(how) + " " + s->firstLayerName() + (t.empty() ? "" : " " + t));
    });
    d->setDisplayStats(true);
    d->setAnimationInterval(0.5);
    ASSERT_EQ(d->getOpenGLView(), nullptr);
    AppDelegate app;
    app.initGLContextAttrs();
    const GLContextAttrs a = GLView::getGLContextAttrs();
    EXPECT_EQ((std::vector<int>{a.redBits, a.greenBits, a.blueBits, a.alphaBits, a.depthBits, a.stencilBits}),
              (std::vector<int>{8, 8, 8, 8, 24, 8}));
    EXPECT_TRUE(app.applicationDidFinishLaunching());
    ASSERT_NE(d->getOpenGLView(), nullptr);
    EXPECT_EQ(d->getOpenGLView()->title(), "My Game");
    EXPECT_EQ(d->getDesignResolutionSize(), Size(1170, 540));
    EXPECT_FALSE(d->isDisplayStats());
    EXPECT_DOUBLE_EQ(d->getAnimationInterval(), 1.0 / 60);
    EXPECT_EQ(scenes, std::vector<std::string>{"run HomeLayer"});
    EXPECT_FALSE(d->isInTransition());

    stepFrames(1);
    audio()->clearCalls();
    const double before = d->totalTime();
    app.applicationDidEnterBackground();
    EXPECT_FALSE(d->isAnimating());
    stepFrames(30);
    EXPECT_DOUBLE_EQ(d->totalTime(), before);
    app.applicationWillEnterForeground();
    EXPECT_TRUE(d->isAnimating());
    stepFrames(30);
    EXPECT_GT(d->totalTime(), before);
    EXPECT_TRUE(audio()->calls().empty());
}

// A view made by the platform is kept; its frame size sets the visible width.
TEST_F(GameFixture, DelegateKeepsThePlatformView) {
    boot(720, 540);
    AppDelegate app;
    app.applicationDidFinishLaunching();
    EXPECT_EQ(Director::getInstance()->getOpenGLView()->title(), "test");
    EXPECT_FLOAT_EQ(Director::getInstance()->getVisibleSize().width, 720);
}

// The native entry logs its line and leaves one delegate behind.
TEST_F(GameFixture, NativeEntryCreatesTheDelegate) {
    solar_android_app_init(nullptr);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"solar_android_app_init"});
    Application* app = Application::getInstance();
    EXPECT_NE(dynamic_cast<AppDelegate*>(app), nullptr);
    solar_android_app_init(nullptr);
    EXPECT_EQ(Application::getInstance(), app);
}
