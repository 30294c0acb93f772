// The native side of solar.engine.NativeGame and the library's JNI_OnLoad.
//
// JNI_OnLoad keeps the VM and the class loader of NativeGame, the app's own loader, so that host
// classes resolve on the game's natively attached thread. start waits only until the game's
// thread has its window and sound; input, pause, resume and resize are queued for that thread;
// quit waits for it. The game's thread is attached as a daemon: a host whose main returns without
// quit still ends, and NativeGame's shutdown hook quits the game before the process's globals go.
#include <jni.h>

#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset/FileUtils.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/event/Event.h"
#include "engine/jni/JniHelper.h"
#include "engine/jni/glue/NativeGame.h"
#include "engine/net/HttpJava.h"
#include "engine/platform/HostedGame.h"

// The game's native entry: logs its line and makes the application delegate.
extern "C" void solar_android_app_init(JNIEnv* env);

namespace {

// Takes the calls of one Java class, checks or translates their arguments and passes them to
// HostedGame. JNI_OnLoad prepares class lookup before the other natives can run; start then builds
// a HostedStart whose callbacks attach the game's thread, create the application and detach the
// thread again. Input and lifecycle calls follow once the game runs. The natives after JNI_OnLoad
// return nothing, so a refused call shows only in the log.
constexpr const char* kGlueClass = "solar/engine/NativeGame";
// The name Java sees for the game's thread.
constexpr const char* kThreadName = "solar-game";
// The limit holds for each side and is inclusive: 16384 passes, 16385 is refused.
constexpr int kMaxViewPixels = 16384;

// Java strings as the file roots: UTF-8 from Java's UTF-16 (a null or unreadable one is empty).
std::string toUtf8(JNIEnv* env, jstring s) {
    if (!s) return {};
    const jsize n = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (!chars) {
        // A failed GetStringChars leaves an OutOfMemoryError pending, which must be gone before
        // start makes further JNI calls.
        env->ExceptionClear();
        return {};
    }
    std::string out;
    for (jsize i = 0; i < n; ++i) {
        uint32_t c = chars[i];
        // The length test comes before the look ahead, so a high surrogate at the very end is not
        // paired and falls to the next branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, written below as F0
            // 9F 98 80. The extra step of i then passes over the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        // This is standard UTF-8, not JNI's modified form: U+0000 is a single zero byte and
        // supplementary characters take four bytes. The result must not go to NewStringUTF
        // unconverted.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    env->ReleaseStringChars(s, chars);
    return out;
}

// Android key codes to the engine's; -1 for keys the game has no use for.
int engineKeyCode(int android) {
    switch (android) {
        case 4: return engine::KeyCode::kBack;    // KEYCODE_BACK
        case 66: return engine::KeyCode::kEnter;  // KEYCODE_ENTER
        case 62: return engine::KeyCode::kSpace;  // KEYCODE_SPACE
        case 21: return engine::KeyCode::kLeft;   // DPAD_LEFT
        case 22: return engine::KeyCode::kRight;  // DPAD_RIGHT
        case 19: return engine::KeyCode::kUp;     // DPAD_UP
        case 20: return engine::KeyCode::kDown;   // DPAD_DOWN
        default: break;
    }
    if (android >= 29 && android <= 54) return engine::KeyCode::kA + (android - 29);  // A..Z
    if (android >= 7 && android <= 16) return engine::KeyCode::k0 + (android - 7);    // 0..9
    return -1;
}

void notRunning(const char* call) { engine::log("NativeGame.%s: the game is not running; ignored", call); }

// The host's options for the next start (setOption), in the order given.
std::mutex gOptionsMutex;
std::vector<std::pair<std::string, std::string>>& options() {
    static auto* o = new std::vector<std::pair<std::string, std::string>>();
    return *o;
}

// How long the process's exit waits for the game to end (its store is flushed then).
constexpr double kExitWaitSeconds = 5;

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    // The result is not needed: the VM is kept even on failure, and lookups then use FindClass.
    // The library loads either way.
    engine::JniHelper::onLoad(vm, kGlueClass);
    return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT jboolean JNICALL Java_solar_engine_NativeGame_start(JNIEnv* env, jclass, jint widthPx,
                                                                         jint heightPx, jstring assetRoot,
                                                                         jstring writableDir) {
    if (widthPx < 1 || heightPx < 1 || widthPx > kMaxViewPixels || heightPx > kMaxViewPixels) {
        engine::log("NativeGame.start: a view of %d x %d pixels cannot be drawn; not started", int(widthPx),
                    int(heightPx));
        return JNI_FALSE;
    }
    const std::string assets = toUtf8(env, assetRoot);
    const std::string writable = toUtf8(env, writableDir);
    if (assets.empty() || writable.empty()) {
        engine::log("NativeGame.start: the asset root and the writable folder are needed; not started");
        return JNI_FALSE;
    }
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK || !vm) {
        engine::log("NativeGame.start: no Java VM; not started");
        return JNI_FALSE;
    }
    if (engine::JniHelper::getJavaVM() != vm) engine::JniHelper::setJavaVM(vm);
    // Under a JVM the requests go through Java's own HTTPS stack and trust store.
    engine::network::useJavaTransport(vm);

    engine::HostedStart start;
    start.config = engine::android::gameBootConfig();
    {
        std::lock_guard<std::mutex> lock(gOptionsMutex);
        for (const auto& [key, value] : options()) engine::android::gameOption(key, value, &start.config);
    }
    start.config.assetRoot = assets;
    start.config.writableDir = writable;
    start.config.frameWidth = widthPx;
    start.config.frameHeight = heightPx;
    start.config.audio = engine::createMixerAudioBackend(
        [](const std::string& path) { return engine::FileUtils::fullPathForFilename(path); });
    start.threadStarted = [vm] {
        JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>(kThreadName), nullptr};
        JNIEnv* threadEnv = nullptr;
        // A daemon: the game's thread never keeps the VM from ending.
        if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&threadEnv), &args) != JNI_OK)
            engine::log("NativeGame: the game's thread cannot attach to the VM");
    };
    start.createApp = [vm]() -> engine::Application* {
        JNIEnv* threadEnv = nullptr;
        if (vm->GetEnv(reinterpret_cast<void**>(&threadEnv), JNI_VERSION_1_6) != JNI_OK) threadEnv = nullptr;
        solar_android_app_init(threadEnv);
        return engine::Application::getInstance();
    };
    start.threadEnding = [vm] { vm->DetachCurrentThread(); };
    if (!engine::HostedGame::start(std::move(start))) {
        engine::log("NativeGame.start: the game did not start");
        return JNI_FALSE;
    }
    return JNI_TRUE;
}

extern "C" JNIEXPORT void JNICALL Java_solar_engine_NativeGame_resize(JNIEnv*, jclass, jint widthPx, jint heightPx) {
    if (widthPx < 1 || heightPx < 1 || widthPx > kMaxViewPixels || heightPx > kMaxViewPixels) {
        engine::log("NativeGame.resize: a view of %d x %d pixels cannot be drawn; ignored", int(widthPx),
                    int(heightPx));
        return;
    }
    if (!engine::HostedGame::resize(widthPx, heightPx)) notRunning("resize");
}

extern "C" JNIEXPORT void JNICALL Java_solar_engine_NativeGame_setOption(JNIEnv* env, jclass, jstring key,
                                                                         jstring value) {
    const std::string k = toUtf8(env, key);
    const std::string v = toUtf8(env, value);
    if (engine::HostedGame::isRunning()) {
        engine::log("NativeGame.setOption: \"%s\" comes before start; ignored while the game runs", k.c_str());
        return;
    }
    if (!engine::android::gameOption(k, v, nullptr)) {
        engine::log("NativeGame.setOption: \"%s\" = \"%s\" is not taken (an unknown key or a refused value); ignored",
                    k.c_str(), v.c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(gOptionsMutex);
    auto& o = options();
    for (auto& [oldKey, oldValue] : o) {
        if (oldKey == k) {
            oldValue = v;
            return;
        }
    }
    o.emplace_back(k, v);
}

// NativeGame's shutdown hook (the JVM ends: System.exit, or the last thread of the host's main).
extern "C" JNIEXPORT void JNICALL Java_solar_engine_NativeGame_processExiting(JNIEnv*, jclass) {
    engine::HostedGame::processExiting(kExitWaitSeconds);
}

extern "C" JNIEXPORT void JNICALL Java_solar_engine_NativeGame_touch(JNIEnv*, jclass, jint action, jint pointerId,
                                                                     jfloat xPx, jfloat yPx) {
    if (action < 0 || action > 3 || !std::isfinite(xPx) || !std::isfinite(yPx)) {
        engine::log("NativeGame.touch: action %d at (%g, %g) is no touch; ignored", int(action), double(xPx),
                    double(yPx));
        return;
    }
    if (!engine::HostedGame::touch(action, pointerId, xPx, yPx)) notRunning("touch");
}

extern "C" JNIEXPORT void JNICALL Java_solar_engine_NativeGame_key(JNIEnv*, jclass, jint androidKeyCode) {
    // For example, 4 becomes kBack, while 24 has no mapping and is logged and dropped.
    const int code = engineKeyCode(androidKeyCode);
    if (code < 0) {
        engine::log("NativeGame.key: key code %d is not used by the game; ignored", int(androidKeyCode));
        return;
    }
    if (!engine::HostedGame::key(code)) notRunning("key");
}

extern "C" JNIEXPORT void JNICALL Java_solar_engine_NativeGame_pause(JNIEnv*, jclass) {
    if (!engine::HostedGame::pause()) notRunning("pause");
}

extern "C" JNIEXPORT void JNICALL Java_solar_engine_NativeGame_resume(JNIEnv*, jclass) {
    if (!engine::HostedGame::resume()) notRunning("resume");
}

// Java gets no result, so a refused quit returns just like an accepted one, apart from the log
// line.
extern "C" JNIEXPORT void JNICALL Java_solar_engine_NativeGame_quit(JNIEnv*, jclass) {
    if (!engine::HostedGame::quit()) notRunning("quit");
}
