// The browser entry of the game (WebAssembly build): the packed asset root at /assets, the
// writable folder and its settings store kept in the browser's IndexedDB, sound through the
// browser's audio, and the desktop host table, whose calls also go to the page's hook.
#include <optional>
#include <string>
#include <tuple>

#include "app/AppDelegate.h"
#include "app/GameBoot.h"
#include "engine/asset/FileUtils.h"
#include "engine/audio/AudioEngine.h"
#include "engine/boot/Boot.h"
#include "engine/jni/JniHelper.h"
#include "engine/platform/Web.h"

int main() {
    static AppDelegate app;
    engine::WebConfig config;
    config.boot = [] {
        engine::BootConfig boot = app::gameBootConfig();
        boot.assetRoot = "/assets";
        boot.writableDir = engine::kWebDataDir;
        boot.audio = engine::createMixerAudioBackend(
            [](const std::string& path) { return engine::FileUtils::fullPathForFilename(path); });
        // A page cannot close itself: the exit request, like every host call, goes to the page's
        // hook, and the game goes on if the page does nothing.
        boot.host.exitMethod.clear();
        engine::boot(std::move(boot));
        engine::DesktopHost& host = engine::JniHelper::desktopHost();
        host.onCall = [logCall = host.onCall](const engine::DesktopHost::Key& k, const std::string& arg,
                                              std::optional<int> result) {
            if (logCall) logCall(k, arg, result);
            engine::callPageHost(std::get<0>(k), std::get<1>(k), std::get<2>(k), arg);
        };
    };
    engine::runWeb(app, std::move(config));
    return 0;
}
