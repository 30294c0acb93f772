// The game as an Android app runs it, in a real JVM: the host app's classes (the activity and the
// utility class stand-ins, the engine's NativeGame glue, a small driver) live in a class loader of
// their own, the driver loads libsolarsystem.so with System.load, and everything reaches the game
// through NativeGame and the activity's ControlSound, from Java threads. SDL runs on its dummy
// drivers. The stand-ins record each host call with the thread it arrived on; the library's log
// goes to stderr, which the test reads back.
//
// One JVM and one library load per process: each test runs in a process of its own (ctest runs
// every test case so); in a process that already has a JVM the test is skipped.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <jni.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestJvm.h"

// The JVM handles SIGSEGV itself and keeps memory the leak checker would report.
extern "C" const char* __asan_default_options() { return "handle_segv=0:detect_leaks=0:allow_user_segv_handler=1"; }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 1280, kHeight = 720;  // pixels; the game shows 960 x 540 design units
constexpr double kDesignHeight = 540;
// The game's exit messages when the host has no backButtonClicked (GBK bytes).
const std::string kExitMissing = "jni:\xb4\xcb\xba\xaf\xca\xfd\xb2\xbb\xb4\xe6\xd4\xda";
const std::string kExitDone = "jni-java\xba\xaf\xca\xfd\xd6\xb4\xd0\xd0\xcd\xea\xb1\xcf";

std::string binaryDir() {
    const char* d = std::getenv("SOLAR_BINARY_DIR");
    return d ? d : ".";
}

// Sends this process's stderr (where the library logs) to a file, and reads it back.
class StderrCapture {
public:
    StderrCapture() {
        char name[] = "/tmp/solar-android-log-XXXXXX";
        fd_ = mkstemp(name);
        path_ = name;
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(fd_, 2);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        close(fd_);
        // A failed test shows what the library logged.
        if (::testing::Test::HasFailure()) std::fprintf(stderr, "---- library log ----\n%s\n", text().c_str());
        std::remove(path_.c_str());
    }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool contains(const std::string& t) const { return text().find(t) != std::string::npos; }
    // Waits until the log holds `t`.
    bool waitFor(const std::string& t, std::chrono::milliseconds timeout = 20s) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (contains(t)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return contains(t);
    }
    size_t find(const std::string& t) const { return text().find(t); }

private:
    int fd_ = -1, saved_ = -1;
    std::string path_;
};

// Where the visible buttons of the home scene are, in the host's pixels, by "<layer>:<tag>" (the
// layer a child of the scene; the first of equal keys): the headless runner's dump of the same
// game at the same pixel size gives their centres in design units.
using Point = std::pair<float, float>;
std::map<std::string, Point> homeButtons() {
    const fs::path script = fs::temp_directory_path() / ("solar-android-dump-" + std::to_string(getpid()));
    std::ofstream(script) << "step 1\ndump\n";
    const std::string cmd = std::string(SOLAR_RUNNER) + " --headless --size " + std::to_string(kWidth) + "x" +
                            std::to_string(kHeight) + " --assets " + binaryDir() + "/assets --script " +
                            script.string() + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    fs::remove(script);
    std::map<std::string, Point> found;
    const size_t at = out.find(" dump ");
    if (at == std::string::npos) return found;
    const nlohmann::json tree = nlohmann::json::parse(out.substr(at + 6), nullptr, false);
    const double k = kHeight / kDesignHeight;
    std::function<void(const nlohmann::json&, const std::string&, bool)> walk =
        [&](const nlohmann::json& n, const std::string& layer, bool shown) {
            if (!n.is_object()) return;
            shown = shown && n.value("visible", false);
            const std::string key = layer + ":" + std::to_string(n.value("tag", 0));
            if (n.value("type", "") == "Button" && shown && !found.count(key))
                found[key] = {float(n.value("wx", 0.0) * k), float(kHeight - n.value("wy", 0.0) * k)};
            if (n.contains("children"))
                for (const auto& c : n["children"]) walk(c, layer.empty() ? n.value("type", "") : layer, shown);
        };
    if (tree.is_object() && tree.contains("children"))
        for (const auto& c : tree["children"]) walk(c, "", true);
    return found;
}

// The JVM of this process, with the probe classes alone on its class path, and the host app
// loaded through a class loader of its own.
class HostProcess {
public:
    explicit HostProcess(const std::string& hostClasses) {
        vm_ = testsupport::createTestJvm(SOLAR_JAVA_PROBE, &env_);
        if (!vm_) return;
        jclass loaderMaker = env_->FindClass("engine/test/HostLoader");
        jmethodID open = env_->GetStaticMethodID(loaderMaker, "open", "(Ljava/lang/String;)Ljava/lang/ClassLoader;");
        jstring dir = env_->NewStringUTF(hostClasses.c_str());
        loader_ = env_->CallStaticObjectMethod(loaderMaker, open, dir);
        checkException("HostLoader.open");
        app_ = loadClass("solar.test.HostApp");
        calls_ = loadClass("solar.test.HostCalls");
    }

    bool ok() const { return vm_ && app_ && calls_; }

    // HostApp's static void methods.
    void call(const char* name) { callVoid(name, "()V"); }
    void call(const char* name, int v) { callVoid(name, "(I)V", jint(v)); }
    void call(const char* name, const std::string& s) {
        jstring js = env_->NewStringUTF(s.c_str());
        callVoid(name, "(Ljava/lang/String;)V", js);
        env_->DeleteLocalRef(js);
    }
    void tap(Point at) { callVoid("tap", "(FF)V", jfloat(at.first), jfloat(at.second)); }
    void start(int w, int h, const std::string& assets, const std::string& data) {
        jstring a = env_->NewStringUTF(assets.c_str());
        jstring d = env_->NewStringUTF(data.c_str());
        callVoid("start", "(IILjava/lang/String;Ljava/lang/String;)V", jint(w), jint(h), a, d);
        env_->DeleteLocalRef(a);
        env_->DeleteLocalRef(d);
    }

    // NativeGame.start's answer: whether the game runs.
    bool startGame(int w, int h, const std::string& assets, const std::string& data) {
        jmethodID m = env_->GetStaticMethodID(app_, "startGame", "(IILjava/lang/String;Ljava/lang/String;)Z");
        if (!m) {
            checkException("startGame");
            return false;
        }
        jstring a = env_->NewStringUTF(assets.c_str());
        jstring d = env_->NewStringUTF(data.c_str());
        const jboolean r = env_->CallStaticBooleanMethod(app_, m, jint(w), jint(h), a, d);
        env_->DeleteLocalRef(a);
        env_->DeleteLocalRef(d);
        checkException("startGame");
        return r == JNI_TRUE;
    }
    void resize(int w, int h) { callVoid("resize", "(II)V", jint(w), jint(h)); }
    void setOption(const std::string& key, const std::string& value) {
        jstring k = env_->NewStringUTF(key.c_str());
        jstring v = env_->NewStringUTF(value.c_str());
        callVoid("setOption", "(Ljava/lang/String;Ljava/lang/String;)V", k, v);
        env_->DeleteLocalRef(k);
        env_->DeleteLocalRef(v);
    }
    // The host's main returns: the VM ends once its non-daemon threads have.
    void destroyVm() {
        if (vm_) vm_->DestroyJavaVM();
        vm_ = nullptr;
    }

    // Gives `input` until the stand-ins have received `call` `times` times. Input that arrives while
    // a scene still turns its page is not taken (the game's frames run on wall time, slower on a
    // busy machine), so it is given again; a taken one makes its call within a frame.
    bool until(const std::function<void()>& input, const std::string& call, int times) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            input();
            if (await(call, times, 1500ms)) return true;
        }
        return false;
    }

    // Waits until the stand-ins have received `call` `times` times.
    bool await(const std::string& call, int times, std::chrono::milliseconds timeout = 20s) {
        jmethodID m = env_->GetStaticMethodID(calls_, "await", "(Ljava/lang/String;IJ)Z");
        jstring js = env_->NewStringUTF(call.c_str());
        const jboolean r = env_->CallStaticBooleanMethod(calls_, m, js, jint(times), jlong(timeout.count()));
        env_->DeleteLocalRef(js);
        checkException("HostCalls.await");
        return r == JNI_TRUE;
    }

    // The stand-ins' record: (call, thread) in order of arrival.
    std::vector<std::pair<std::string, std::string>> hostCalls() {
        jmethodID m = env_->GetStaticMethodID(calls_, "log", "()Ljava/lang/String;");
        auto s = static_cast<jstring>(env_->CallStaticObjectMethod(calls_, m));
        checkException("HostCalls.log");
        std::vector<std::pair<std::string, std::string>> out;
        if (!s) return out;
        const char* chars = env_->GetStringUTFChars(s, nullptr);
        std::istringstream lines(chars);
        env_->ReleaseStringUTFChars(s, chars);
        env_->DeleteLocalRef(s);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.rfind('@');
            out.emplace_back(line.substr(0, at), at == std::string::npos ? "" : line.substr(at + 1));
        }
        return out;
    }

private:
    jclass loadClass(const char* name) {
        if (!loader_) return nullptr;
        jclass loaderClass = env_->GetObjectClass(loader_);
        jmethodID load = env_->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
        jstring js = env_->NewStringUTF(name);
        auto cls = static_cast<jclass>(env_->CallObjectMethod(loader_, load, js));
        env_->DeleteLocalRef(js);
        env_->DeleteLocalRef(loaderClass);
        checkException(name);
        return cls;
    }
    template <class... A>
    void callVoid(const char* name, const char* sig, A... args) {
        jmethodID m = env_->GetStaticMethodID(app_, name, sig);
        ASSERT_NE(m, nullptr) << name << sig;
        env_->CallStaticVoidMethod(app_, m, args...);
        checkException(name);
    }
    void checkException(const char* what) {
        if (env_->ExceptionCheck()) {
            env_->ExceptionDescribe();
            env_->ExceptionClear();
            ADD_FAILURE() << "Java exception in " << what;
        }
    }

    JavaVM* vm_ = nullptr;
    JNIEnv* env_ = nullptr;
    jobject loader_ = nullptr;
    jclass app_ = nullptr;
    jclass calls_ = nullptr;
};

class NativeGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        JavaVM* vms[1];
        jsize n = 0;
        if (JNI_GetCreatedJavaVMs(vms, 1, &n) == JNI_OK && n > 0)
            GTEST_SKIP() << "this process has a JVM already: run each test in a process of its own";
        buttons = homeButtons();
        for (const char* b : {"HomeLayer:10", "HomeLayer:11", "UIPrivcy:104", "UIPrivcy:105", "UIDtBtn:104"})
            ASSERT_TRUE(buttons.count(b)) << "the runner's dump shows no button " << b;
        data = fs::temp_directory_path() / ("solar-android-data-" + std::to_string(getpid()));
        fs::remove_all(data);
        fs::create_directories(data);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(data, ec);
    }
    std::string assets() const { return binaryDir() + "/assets"; }

    std::map<std::string, Point> buttons;
    fs::path data;
};

// The whole life of the game under a host that has every method: start, taps onto the home
// screen's buttons, back keys, pause and resume with ControlSound from the host's own thread, the
// exit request answered by Java (the game keeps running), and quit.
TEST_F(NativeGameTest, HostCallsArriveInJavaInOrderFromTheGameThread) {
    StderrCapture log;
    HostProcess host(SOLAR_JAVA_HOST);
    ASSERT_TRUE(host.ok());
    host.call("load", std::string(SOLAR_NATIVE_LIBRARY));

    // Nothing runs before start.
    host.call("back");
    host.call("pause");
    EXPECT_TRUE(log.contains("NativeGame.key: the game is not running; ignored"));
    EXPECT_TRUE(log.contains("NativeGame.pause: the game is not running; ignored"));

    host.start(kWidth, kHeight, assets(), data.string());
    ASSERT_TRUE(host.await("OrbActivity.info 1002", 1)) << "the home screen never told the host";
    EXPECT_TRUE(log.contains("solar_android_app_init"));
    std::this_thread::sleep_for(300ms);

    // The home scene's overlays: the privacy and agreement buttons, the promotion button.
    auto tap = [&](const char* button) { return [&host, this, button] { host.tap(buttons[button]); }; };
    auto back = [&host] { host.call("back"); };
    ASSERT_TRUE(host.until(tap("UIPrivcy:104"), "TarnUtil.showPrivcyDlg 1", 1));
    ASSERT_TRUE(host.until(tap("UIPrivcy:105"), "TarnUtil.showCommAgent 0", 1));
    ASSERT_TRUE(host.until(tap("UIDtBtn:104"), "TarnUtil.showApp TMS_APP", 1));

    // Home -> theme (a page turn), back home, home -> level selection, back home.
    ASSERT_TRUE(host.until(tap("HomeLayer:11"), "OrbActivity.info 1002", 2));
    ASSERT_TRUE(host.until(back, "OrbActivity.info 1002", 3));
    ASSERT_TRUE(host.until(tap("HomeLayer:10"), "OrbActivity.info 1001", 1));
    ASSERT_TRUE(host.until(back, "OrbActivity.info 1002", 4));

    // The activity pauses, tells the game to pause the music from a thread of its own, and back.
    host.call("pause");
    host.call("controlSound", 0);
    EXPECT_TRUE(log.waitFor("GameData::ControlSound  0"));
    host.call("resume");
    host.call("controlSound", 1);
    EXPECT_TRUE(log.waitFor("GameData::ControlSound  1"));
    EXPECT_LT(log.find("GameData::ControlSound  0"), log.find("GameData::ControlSound  1"));
    std::this_thread::sleep_for(300ms);

    // The back key on the home screen asks Java; the game goes on until Java ends it.
    ASSERT_TRUE(host.until(back, "OrbActivity.backButtonClicked", 1));
    EXPECT_TRUE(host.until(tap("HomeLayer:10"), "OrbActivity.info 1001", 2))
        << "the game stopped after the exit request";
    EXPECT_FALSE(log.contains("HostedGame: the engine ended"));
    host.call("quit");

    // After quit nothing runs.
    host.call("back");
    EXPECT_TRUE(log.contains("NativeGame.key: the game is not running; ignored"));
    host.call("quit");
    EXPECT_TRUE(log.contains("NativeGame.quit: the game is not running; ignored"));

    std::vector<std::string> calls;
    for (const auto& [call, thread] : host.hostCalls()) {
        EXPECT_EQ(thread, "solar-game") << call << " arrived on another thread";
        calls.push_back(call);
    }
    EXPECT_EQ(calls,
              (std::vector<std::string>{
                  // home: the notice, the open day and package type (asked once), the agreement
                  "OrbActivity.info 1002", "TarnUtil.getOpenday", "TarnUtil.getPkgType", "TarnUtil.IsShowCommAgent",
                  // the three overlay buttons
                  "TarnUtil.showPrivcyDlg 1", "TarnUtil.showCommAgent 0", "TarnUtil.disableExitDialog 1",
                  "TarnUtil.showApp TMS_APP",
                  // theme, home, level selection, home
                  "OrbActivity.info 1002", "OrbActivity.info 1002", "TarnUtil.IsShowCommAgent", "OrbActivity.info 1001",
                  "OrbActivity.info 1002", "TarnUtil.IsShowCommAgent",
                  // the exit request, and the game still going
                  "OrbActivity.backButtonClicked", "OrbActivity.info 1001"}));
    // The settings store was made in the writable folder Java gave.
    EXPECT_TRUE(fs::exists(data / "UserDefault.sqlite"));
}

// Int host methods that throw give no answer, so the game's defaults apply: among them the
// user-agreement button, shown by default (an answer of 0 would hide it).
TEST_F(NativeGameTest, IntHostMethodsThatThrowGiveTheDefault) {
    StderrCapture log;
    HostProcess host(SOLAR_JAVA_HOST);
    ASSERT_TRUE(host.ok());
    host.call("load", std::string(SOLAR_NATIVE_LIBRARY));
    host.call("throwFromIntMethods");
    host.start(kWidth, kHeight, assets(), data.string());
    ASSERT_TRUE(host.await("TarnUtil.IsShowCommAgent", 1));
    EXPECT_TRUE(log.waitFor("JniHelper: Java exception in com/tarn/sdk/TarnUtil.IsShowCommAgent()I (cleared)"));
    EXPECT_TRUE(log.contains("JniHelper: Java exception in com/tarn/sdk/TarnUtil.getOpenday()I (cleared)"));
    EXPECT_TRUE(host.until([&] { host.tap(buttons["UIPrivcy:105"]); }, "TarnUtil.showCommAgent 0", 1))
        << "the agreement button is not there";
    host.call("quit");
}

// The host ends the game from inside its exit method, on the game's own thread: the loop ends
// after that frame instead of waiting for itself, and a later quit from Java still returns.
TEST_F(NativeGameTest, QuitFromInsideTheExitRequest) {
    StderrCapture log;
    HostProcess host(SOLAR_JAVA_HOST);
    ASSERT_TRUE(host.ok());
    host.call("load", std::string(SOLAR_NATIVE_LIBRARY));
    host.call("quitOnExit");
    host.start(kWidth, kHeight, assets(), data.string());
    ASSERT_TRUE(host.await("OrbActivity.info 1002", 1));
    ASSERT_TRUE(host.until([&] { host.call("back"); }, "OrbActivity.backButtonClicked", 1));
    EXPECT_TRUE(log.waitFor("HostedGame: the frame loop stops on quit"));
    host.call("back");
    EXPECT_TRUE(log.contains("NativeGame.key: the game is not running; ignored"));
    host.call("quit");
    EXPECT_FALSE(log.contains("HostedGame: the engine ended"));
}

// An older activity without "info" and "backButtonClicked": each missing method is logged with
// the game's text and skipped; the exit then ends the engine itself, and quit still returns.
TEST_F(NativeGameTest, MissingJavaMethodsLogAndTakeTheirDefault) {
    StderrCapture log;
    HostProcess host(SOLAR_JAVA_OLDHOST);
    ASSERT_TRUE(host.ok());
    host.call("load", std::string(SOLAR_NATIVE_LIBRARY));
    host.start(kWidth, kHeight, assets(), data.string());
    ASSERT_TRUE(log.waitFor("jni-java: payProp method not exist!")) << "the home screen's notice was not logged";
    host.call("back");
    ASSERT_TRUE(log.waitFor("HostedGame: the engine ended; the frame loop stops"));
    EXPECT_TRUE(log.contains(kExitMissing + "\n" + kExitDone + "\n"));
    host.call("quit");
    EXPECT_FALSE(log.contains("NativeGame.quit: the game is not running"));
    for (const auto& [call, thread] : host.hostCalls())
        EXPECT_EQ(call.rfind("OrbActivity.", 0), std::string::npos) << call;
}

// An activity that is made again (rotation, a fold, a cached process relaunched) starts the game
// again after quit: the engine boots afresh and the home screen comes up a second time. A start
// while the game runs is refused and says so. A new view size moves the touch mapping: at twice
// the pixels, a tap at twice a button's pixel place reaches it.
TEST_F(NativeGameTest, StartAgainAfterQuitAndResize) {
    StderrCapture log;
    HostProcess host(SOLAR_JAVA_HOST);
    ASSERT_TRUE(host.ok());
    host.call("load", std::string(SOLAR_NATIVE_LIBRARY));
    ASSERT_TRUE(host.startGame(kWidth, kHeight, assets(), data.string()));
    ASSERT_TRUE(host.await("OrbActivity.info 1002", 1));
    EXPECT_FALSE(host.startGame(kWidth, kHeight, assets(), data.string()));
    EXPECT_TRUE(log.contains("HostedGame: the game is running already; ignored"));
    host.call("quit");
    EXPECT_TRUE(log.contains("HostedGame: the frame loop stops on quit"));

    ASSERT_TRUE(host.startGame(kWidth, kHeight, assets(), data.string())) << "the game did not start again";
    ASSERT_TRUE(host.await("OrbActivity.info 1002", 2)) << "the home screen did not come up again";
    std::this_thread::sleep_for(300ms);

    host.resize(kWidth * 2, kHeight * 2);
    const Point privacy = buttons["UIPrivcy:104"];
    ASSERT_TRUE(host.until(
        [&] {
            host.tap({privacy.first * 2, privacy.second * 2});
        },
        "TarnUtil.showPrivcyDlg 1", 1))
        << "the resized view's touches do not reach the button";
    host.resize(0, 10);
    EXPECT_TRUE(log.waitFor("NativeGame.resize: a view of 0 x 10 pixels cannot be drawn; ignored"));
    host.call("quit");
    host.resize(kWidth, kHeight);
    EXPECT_TRUE(log.contains("NativeGame.resize: the game is not running; ignored"));
    size_t entries = 0;
    for (size_t at = log.find("solar_android_app_init"); at != std::string::npos;
         at = log.text().find("solar_android_app_init", at + 1))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

// The entry SDL's own Android activity calls, tried on the desktop build of the library without a
// JVM: SDL_main boots the engine with the platform's roots, runs the game's native entry and the
// one frame loop in a window of its own on the calling thread, and returns 0 when SDL reports the
// end; the store went to the platform's user data folder.
TEST_F(NativeGameTest, SdlMainRunsTheGameOnItsThread) {
    StderrCapture log;
    const fs::path home = data / "xdg";
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("SOLAR_ASSETS", assets().c_str(), 1);
    void* lib = dlopen(SOLAR_NATIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Main = int (*)(int, char**);
    using Push = int (*)(void*);
    auto sdlMain = reinterpret_cast<Main>(dlsym(lib, "SDL_main"));
    auto pushEvent = reinterpret_cast<Push>(dlsym(lib, "SDL_PushEvent"));
    ASSERT_NE(sdlMain, nullptr) << "the library exports no SDL_main";
    ASSERT_NE(pushEvent, nullptr);
    int status = -1;
    std::thread sdlThread([&] {
        char name[] = "solarsystem";
        char* argv[] = {name, nullptr};
        status = sdlMain(1, argv);
    });
    const bool home1002 = log.waitFor("host com/kelvora/lumen/OrbActivity info (I)V 1002");
    // SDL_QUIT, as SDL's activity sends when it ends.
    union {
        uint32_t type;
        uint8_t bytes[56];
    } quitEvent{};
    quitEvent.type = 0x100;
    for (int i = 0; i < 200 && pushEvent(&quitEvent) != 1; ++i) std::this_thread::sleep_for(10ms);
    sdlThread.join();
    EXPECT_TRUE(home1002) << "the home screen did not come up";
    EXPECT_TRUE(log.contains("solar_android_app_init"));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(home / "kelvora" / "solarsystem" / "UserDefault.sqlite"));
    unsetenv("XDG_DATA_HOME");
    unsetenv("SOLAR_ASSETS");
}

// No window or no sound from SDL: start answers false and says why; nothing runs, and a later
// start with working drivers runs the game.
TEST_F(NativeGameTest, StartTellsTheHostWhenSdlGivesNoWindowOrSound) {
    StderrCapture log;
    HostProcess host(SOLAR_JAVA_HOST);
    ASSERT_TRUE(host.ok());
    host.call("load", std::string(SOLAR_NATIVE_LIBRARY));
    const std::string video = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
    const std::string audio = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
    auto restore = [](const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    };

    setenv("SDL_VIDEODRIVER", "no-such-video", 1);
    EXPECT_FALSE(host.startGame(kWidth, kHeight, assets(), data.string()));
    EXPECT_TRUE(log.contains("HostedGame: SDL gives no window; the game does not start"));
    EXPECT_TRUE(log.contains("NativeGame.start: the game did not start"));
    restore("SDL_VIDEODRIVER", video);

    setenv("SDL_AUDIODRIVER", "no-such-audio", 1);
    EXPECT_FALSE(host.startGame(kWidth, kHeight, assets(), data.string()));
    EXPECT_TRUE(log.contains("HostedGame: SDL gives no audio; the game does not start"));
    restore("SDL_AUDIODRIVER", audio);
    host.call("back");
    EXPECT_TRUE(log.contains("NativeGame.key: the game is not running; ignored"));
    EXPECT_TRUE(host.hostCalls().empty()) << "the game ran without a window or sound";

    ASSERT_TRUE(host.startGame(kWidth, kHeight, assets(), data.string()));
    EXPECT_TRUE(host.await("OrbActivity.info 1002", 1));
    host.call("quit");
}

// Host options come before start; unknown keys and refused values are logged and ignored, and so is
// an option while the game runs.
TEST_F(NativeGameTest, OptionsBeforeStart) {
    StderrCapture log;
    HostProcess host(SOLAR_JAVA_HOST);
    ASSERT_TRUE(host.ok());
    host.call("load", std::string(SOLAR_NATIVE_LIBRARY));
    const std::string refused = " is not taken (an unknown key or a refused value); ignored";
    struct Case {
        const char* key;
        const char* value;
        bool taken;
    };
    const Case cases[] = {
        {"promoBase", "https://127.0.0.1:9/", true},
        {"promoBase", "http://plain.example/", false},
        {"promoBase", "https://example.com/path/", false},
        {"promoBase", "", false},
        {"parentalGate", "1", true},
        {"parentalGate", "0", true},
        {"parentalGate", "yes", false},
        {"colour", "blue", false},
    };
    for (const Case& c : cases) {
        host.setOption(c.key, c.value);
        const std::string line = std::string("NativeGame.setOption: \"") + c.key + "\" = \"" + c.value + "\"" + refused;
        EXPECT_EQ(log.contains(line), !c.taken) << c.key << " = " << c.value;
    }
    // The gate is on for this start: the promotion button asks a grown-up instead of the host.
    host.setOption("parentalGate", "1");
    ASSERT_TRUE(host.startGame(kWidth, kHeight, assets(), data.string()));
    ASSERT_TRUE(host.await("OrbActivity.info 1002", 1));
    std::this_thread::sleep_for(300ms);
    bool asked = false;
    for (int attempt = 0; attempt < 20 && !asked; ++attempt) {
        host.tap(buttons["UIDtBtn:104"]);
        asked = log.waitFor("ParentalGate: ", 1500ms);
    }
    EXPECT_TRUE(asked) << "the promotion button did not ask a grown-up";
    for (const auto& [call, thread] : host.hostCalls())
        EXPECT_EQ(call.find("TarnUtil.showApp"), std::string::npos) << "the host was reached past the gate";
    host.setOption("parentalGate", "0");
    EXPECT_TRUE(log.contains("NativeGame.setOption: \"parentalGate\" comes before start; ignored while the game runs"));
    host.call("quit");
}

// A host process that ends while the game runs: the child process's JVM starts the game, then the
// host ends it its way. The child must exit with the host's status within the time, without a
// sanitizer report: the game's thread is a daemon, and the shutdown hook ends the game before
// the process's globals go.
struct ChildEnd {
    bool exited = false;
    int status = -1;
    std::string log;
};

ChildEnd runHostChild(const std::string& assets, const fs::path& data, const std::function<void(HostProcess&)>& end) {
    const fs::path logFile = fs::temp_directory_path() / ("solar-android-child-" + std::to_string(getpid()));
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        HostProcess host(SOLAR_JAVA_HOST);
        if (!host.ok()) _exit(10);
        host.call("load", std::string(SOLAR_NATIVE_LIBRARY));
        if (!host.startGame(kWidth, kHeight, assets, data.string())) _exit(11);
        if (!host.await("OrbActivity.info 1002", 1)) _exit(12);
        end(host);
        std::exit(0);
    }
    ChildEnd r;
    if (pid < 0) return r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        r.exited = true;
        r.status = WEXITSTATUS(status);
    }
    std::ifstream in(logFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    r.log = text.str();
    fs::remove(logFile);
    return r;
}

TEST_F(NativeGameTest, HostProcessEndsWhileTheGameRuns) {
    struct Case {
        const char* name;
        std::function<void(HostProcess&)> end;
        int status;
    };
    const Case cases[] = {
        // The host's main returns without quit: the VM ends (its daemon threads do not hold it).
        {"main returns", [](HostProcess& host) { host.destroyVm(); }, 0},
        // System.exit while the game runs.
        {"System.exit", [](HostProcess& host) { host.call("exit", 7); }, 7},
    };
    for (const Case& c : cases) {
        const ChildEnd r = runHostChild(assets(), data, c.end);
        EXPECT_TRUE(r.exited) << c.name << ": the process did not end\n" << r.log;
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.log;
        EXPECT_EQ(r.log.find("AddressSanitizer"), std::string::npos) << c.name << "\n" << r.log;
        EXPECT_EQ(r.log.find("runtime error"), std::string::npos) << c.name << "\n" << r.log;
        // The game ended before the process did: the loop stopped, the store was closed.
        EXPECT_NE(r.log.find("HostedGame: the frame loop stops on quit"), std::string::npos) << c.name << "\n" << r.log;
    }
}

}  // namespace
