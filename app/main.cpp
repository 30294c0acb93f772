// The `solarsystem` executable: the desktop game by default, the headless runner with --headless.
//
//   solarsystem                      the game in a 1170 x 540 window
//   solarsystem --headless [options] the scripted runner (docs/headless-runner.md)
//
//   solarsystem --autoplay           the game in a window playing by itself (attract mode) until a
//                                    person presses the mouse or a key
//   solarsystem --headless --autoplay [--minutes N]
//                                    the player bot plays N minutes (default 1) after the script
//                                    and prints "<games> games, <levels> levels" as its last line
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/AppDelegate.h"
#include "app/Autoplay.h"
#include "engine/asset/FileUtils.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"
#include "engine/platform/Desktop.h"
#include "engine/platform/Headless.h"
#include "engine/scene/Director.h"
#include "engine/store/UserDefault.h"
#include "engine/net/HttpClient.h"
#include "host/HostBridge.h"
#include "promo/UIDating.h"

namespace {

// "<folder of this executable>/assets", where the build puts the generated assets.
std::string builtAssetRoot() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "assets";
    return (exe.parent_path() / "assets").string();
}

engine::HeadlessGame headlessGame(Autoplay& bot) {
    engine::HeadlessGame game;
    game.beforeFrame = [&bot](double dt) { bot.update(dt); };
    game.afterAutoplay = [&bot] { std::printf("%s\n", bot.summary().c_str()); };
    for (const host::Method& m : host::methods()) game.hostMethods.push_back({m.className, m.name, m.signature, m.desktopResult});
    game.exitMethod = "backButtonClicked";
    game.acceptPromoBase = [](const std::string& base) { return UIDating::isServerBase(base); };
    game.controlSound = [](int v) { Java_com_kelvora_lumen_OrbActivity_ControlSound(nullptr, nullptr, v); };
    return game;
}

// The desktop stand-in for the Java host: every method present, every call logged; asking to exit
// ends the app.
void setUpDesktopHost() {
    engine::DesktopHost& host = engine::JniHelper::desktopHost();
    host::defineDesktopMethods(host);
    host.onCall = [](const engine::DesktopHost::Key& k, const std::string& arg, std::optional<int> result) {
        if (result)
            engine::log("host %s %s %s %s = %d", std::get<0>(k).c_str(), std::get<1>(k).c_str(), std::get<2>(k).c_str(),
                        arg.c_str(), *result);
        else
            engine::log("host %s %s %s %s", std::get<0>(k).c_str(), std::get<1>(k).c_str(), std::get<2>(k).c_str(), arg.c_str());
        if (std::get<1>(k) == "backButtonClicked") engine::Director::getInstance()->end();
    };
    host.onMissing = [](const engine::DesktopHost::Key& k) {
        engine::log("host missing %s %s %s", std::get<0>(k).c_str(), std::get<1>(k).c_str(), std::get<2>(k).c_str());
    };
}

}  // namespace

int main(int argc, char** argv) {
    engine::HeadlessOptions options;
    std::string error;
    if (!engine::parseHeadlessOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "solarsystem: %s\n", error.c_str());
        return 2;
    }
    if (options.assetsDir.empty()) options.assetsDir = builtAssetRoot();
    if (!options.promoBase.empty() && !UIDating::isServerBase(options.promoBase)) {
        std::fprintf(stderr, "solarsystem: --promo-base needs an https origin followed by \"/\", not \"%s\"\n",
                     options.promoBase.c_str());
        return 2;
    }
    if (!options.promoBase.empty()) UIDating::setServerBase(options.promoBase);

    AppDelegate app;
    if (options.headless) {
        Autoplay bot;
        return engine::runHeadless(app, options, headlessGame(bot));
    }

    engine::FileUtils::setAssetRoot(options.assetsDir);
    if (!options.dataDir.empty()) engine::FileUtils::setWritablePath(options.dataDir);
    engine::UserDefault::setStorePath(engine::FileUtils::getWritablePath() + "UserDefault.sqlite");
    engine::SimpleAudioEngine::setBackend(engine::createMixerAudioBackend(
        [](const std::string& path) { return engine::FileUtils::fullPathForFilename(path); }));
    setUpDesktopHost();
    if (!options.caFile.empty()) {
        engine::network::HttpOptions http = engine::network::HttpClient::getInstance()->options();
        http.extraCaFile = options.caFile;
        engine::network::HttpClient::getInstance()->setOptions(http);
    }
    Autoplay bot;
    std::function<void(double)> attract;
    if (options.autoplay) attract = [&bot](double dt) { bot.update(dt); };
    const int status = engine::runDesktop(app, options.width, options.height, "Solar System", attract);
    engine::UserDefault::destroyInstance();
    engine::SimpleAudioEngine::setBackend(nullptr);
    return status;
}
