// The native entry. On Android the debug line goes to the system log under the tag "main"; on the
// desktop the same line goes to the engine's log.
#include "app/AppDelegate.h"
#include "engine/base/Log.h"

#ifdef __ANDROID__
#include <android/log.h>
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, "main", __VA_ARGS__)
#else
#define LOGD(...) engine::log(__VA_ARGS__)
#endif

extern "C" JNIEXPORT void JNICALL solar_android_app_init(JNIEnv* env) {
    (void)env;
    LOGD("solar_android_app_init");
    static AppDelegate* app = new AppDelegate();
    (void)app;
}
