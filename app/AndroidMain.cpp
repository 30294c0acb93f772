// The game's side of the native library: the native entry the engine's Android glue calls once
// with the JNI environment, the activity's native ControlSound, and the game's boot config for
// the library. On Android the entry's debug line goes to the system log under the tag "main"
// (and so does the engine's log); elsewhere the same line goes to the engine's log.
#include <jni.h>

#include "app/AppDelegate.h"
#include "app/GameBoot.h"
#include "engine/base/Log.h"
#include "engine/jni/glue/NativeGame.h"
#include "host/HostBridge.h"
#include "promo/UIDating.h"

#ifdef __ANDROID__
#include <android/log.h>
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, "main", __VA_ARGS__)
#else
#define LOGD(...) engine::log(__VA_ARGS__)
#endif

extern "C" JNIEXPORT void JNICALL solar_android_app_init(JNIEnv* env) {
    (void)env;
    LOGD("solar_android_app_init");
#ifdef __ANDROID__
    engine::setLogSink([](std::string_view m) {
        __android_log_print(ANDROID_LOG_DEBUG, "solarsystem", "%.*s", int(m.size()), m.data());
    });
#endif
    static AppDelegate* app = new AppDelegate();
    (void)app;
}

extern "C" JNIEXPORT void JNICALL Java_com_kelvora_lumen_OrbActivity_ControlSound(JNIEnv* env, jobject thiz,
                                                                                  jint value) {
    (void)env;
    (void)thiz;
    host::ControlSound(static_cast<int>(value));
}

engine::BootConfig engine::android::gameBootConfig() { return app::gameBootConfig(); }

bool engine::android::gameOption(const std::string& key, const std::string& value, engine::BootConfig* config) {
    if (key == "promoBase") {
        // Checked as the build's SOLAR_PROMO_BASE is.
        if (!UIDating::isServerBase(value)) return false;
        if (config) UIDating::setServerBase(value);
        return true;
    }
    if (key == "parentalGate") {
        if (value != "1" && value != "0") return false;
        if (config) config->parentalGate = value == "1";
        return true;
    }
    return false;
}
