// The browser entry of the game (WebAssembly build): the packed asset root at /assets, the
// writable folder and its settings store kept in the browser's IndexedDB, sound through the
// browser's audio, and the desktop host table, whose calls also go to the page's hook.
#include <optional>
#include <string>
#include <tuple>

#include "app/AppDelegate.h"
#include "engine/asset/FileUtils.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"
#include "engine/platform/Web.h"
#include "engine/store/UserDefault.h"
#include "host/HostBridge.h"

namespace {

void setUpHost() {
    engine::DesktopHost& host = engine::JniHelper::desktopHost();
    host::defineDesktopMethods(host);
    host.onCall = [](const engine::DesktopHost::Key& k, const std::string& arg, std::optional<int> result) {
        const auto& [cls, name, sig] = k;
        if (result)
            engine::log("host %s %s %s %s = %d", cls.c_str(), name.c_str(), sig.c_str(), arg.c_str(), *result);
        else
            engine::log("host %s %s %s %s", cls.c_str(), name.c_str(), sig.c_str(), arg.c_str());
        // A page cannot be closed from inside: the exit request, like every call, goes to the
        // page's hook, and the game goes on if the page does nothing.
        engine::callPageHost(cls, name, sig, arg);
    };
    host.onMissing = [](const engine::DesktopHost::Key& k) {
        engine::log("host missing %s %s %s", std::get<0>(k).c_str(), std::get<1>(k).c_str(), std::get<2>(k).c_str());
    };
}

}  // namespace

int main() {
    static AppDelegate app;
    engine::WebConfig config;
    config.beforeLaunch = [] {
        engine::FileUtils::setAssetRoot("/assets");
        engine::FileUtils::setWritablePath(engine::kWebDataDir);
        engine::UserDefault::setStorePath(engine::FileUtils::getWritablePath() + "UserDefault.sqlite");
        engine::SimpleAudioEngine::setBackend(engine::createMixerAudioBackend(
            [](const std::string& path) { return engine::FileUtils::fullPathForFilename(path); }));
        setUpHost();
    };
    config.afterEnd = [] {
        engine::UserDefault::destroyInstance();
        engine::SimpleAudioEngine::setBackend(nullptr);
    };
    engine::runWeb(app, config);
    return 0;
}
