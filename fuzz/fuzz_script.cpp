// The headless runner's script reader and command parser, running the game in this process.
// Inputs that would step more than a few seconds are skipped: they test the clock, not the parser.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "app/AppDelegate.h"
#include "app/GameBoot.h"
#include "engine/platform/Headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUp(false);
    static const bool quiet = [] {
        // The runner writes dumps to stdout; the fuzzer's own report goes to stderr.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    double stepped = 0;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t verb = line.find("step");
        if (verb != std::string::npos) {
            const double s = std::strtod(line.c_str() + verb + 4, nullptr);
            if (!(s < 2)) return -1;
            stepped += s;
        }
        if (line.find("screenshot") != std::string::npos) return -1;  // would write where it names
        // A huge surface tests the allocator, not the parser: views above 2048 x 2048 are skipped.
        if (const size_t r = line.find("resize"); r != std::string::npos) {
            char* x = nullptr;
            const long w = std::strtol(line.c_str() + r + 6, &x, 10);
            const long h = x != nullptr && *x == 'x' ? std::strtol(x + 1, nullptr, 10) : 0;
            if (w > 2048 || h > 2048) return -1;
        }
        at = end + 1;
    }
    if (stepped > 4) return -1;

    const std::string script = fuzzsupport::scratchDir() + "/script.txt";
    fuzzsupport::writeFile(script, data, size);
    engine::HeadlessOptions options;
    options.headless = true;
    options.width = 234;
    options.height = 108;
    options.script = script;
    options.dataDir = fuzzsupport::scratchDir() + "/data";
    const char* assets = std::getenv("SOLAR_FUZZ_ASSETS");
    options.assetsDir = assets ? assets : fuzzsupport::scratchDir();
    engine::HeadlessGame game;
    game.boot = app::gameBootConfig();
    game.boot.assetRoot = options.assetsDir;
    AppDelegate app;
    engine::runHeadless(app, options, std::move(game));
    return 0;
}
