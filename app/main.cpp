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
#include "app/GameBoot.h"
#include "engine/asset/FileUtils.h"
#include "engine/audio/AudioEngine.h"
#include "engine/boot/Boot.h"
#include "engine/platform/Desktop.h"
#include "engine/platform/Headless.h"
#include "promo/UIDating.h"

namespace {

// "<folder of this executable>/assets", where the build puts the generated assets.
std::string builtAssetRoot() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "assets";
    return (exe.parent_path() / "assets").string();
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
    Autoplay bot;
    if (options.headless) {
        engine::HeadlessGame game;
        game.boot = app::gameBootConfig();
        game.boot.assetRoot = options.assetsDir;
        game.beforeFrame = [&bot](double dt) { bot.update(dt); };
        game.afterAutoplay = [&bot] { std::printf("%s\n", bot.summary().c_str()); };
        game.acceptPromoBase = [](const std::string& base) { return UIDating::isServerBase(base); };
        return engine::runHeadless(app, options, std::move(game));
    }

    // The desktop host (every method present, every call logged) ends the app when asked to exit.
    engine::BootConfig config = app::gameBootConfig();
    config.assetRoot = options.assetsDir;
    config.writableDir = options.dataDir;
    config.audio = engine::createMixerAudioBackend(
        [](const std::string& path) { return engine::FileUtils::fullPathForFilename(path); });
    config.frameWidth = options.width;
    config.frameHeight = options.height;
    config.http.extraCaFile = options.caFile;
    config.parentalGate = options.parentalGate;
    engine::boot(std::move(config));
    std::function<void(double)> attract;
    if (options.autoplay) attract = [&bot](double dt) { bot.update(dt); };
    const int status = engine::runDesktop(app, options.width, options.height, app::kWindowTitle, attract);
    engine::shutdown();
    return status;
}
