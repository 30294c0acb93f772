// The entry SDL's own Android activity (org.libsdl.app.SDLActivity, through our
// solar.engine.GameActivity) calls on SDL's thread once its surface exists: the engine booted
// with the Android file roots, the game's native entry, and the one frame loop on SDL's window.
//
// On Android assets are read from the APK through SDL's file streams (FileUtils' root there is
// the APK's assets folder), and the writable folder is SDL's internal storage path. Elsewhere (the
// desktop build of the library) the same entry runs the game in a window with the desktop's
// roots, which is how it is tried without a phone.
#include <SDL.h>
#include <jni.h>

#include <string>

#include "engine/asset/FileUtils.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/boot/Boot.h"
#include "engine/jni/glue/NativeGame.h"
#include "engine/platform/Desktop.h"
#include "engine/scene/Application.h"

// The game's native entry: logs its line and makes the application delegate.
extern "C" void solar_android_app_init(JNIEnv* env);

extern "C" JNIEXPORT int SDL_main(int argc, char* argv[]) {
    (void)argc;
    (void)argv;
    SDL_SetMainReady();
    engine::BootConfig config = engine::android::gameBootConfig();
    JNIEnv* env = nullptr;
#ifdef __ANDROID__
    if (const char* internal = SDL_AndroidGetInternalStoragePath())
        config.writableDir = internal;
    else
        engine::log("SDL_main: no internal storage path (%s); the default writable folder is used", SDL_GetError());
    env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
#endif
    config.audio = engine::createMixerAudioBackend(
        [](const std::string& path) { return engine::FileUtils::fullPathForFilename(path); });
    engine::boot(std::move(config));
    solar_android_app_init(env);
    engine::Application* app = engine::Application::getInstance();
    if (!app) {
        engine::log("SDL_main: the game made no application");
        engine::shutdown();
        return 1;
    }
    engine::DesktopRun run;
#ifdef __ANDROID__
    run.fullscreen = true;
#endif
    return engine::runDesktop(*app, std::move(run));
}
