// A store file: any bytes as "UserDefault.sqlite", opened and loaded as the game's settings, a new
// best score saved, and the store reopened: the save must be there (unless the file's own schema
// refused the row, which drops the set by design).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "engine/store/UserDefault.h"
#include "state/GameData.h"

namespace {
class FuzzGameData : public GameData {
public:
    FuzzGameData() = default;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUp(false);
    using engine::UserDefault;
    const std::string dir = fuzzsupport::scratchDir() + "/store";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/UserDefault.sqlite";
    fuzzsupport::writeFile(path, data, size);

    UserDefault::destroyInstance();
    UserDefault::setStorePath(path);
    bool refused = false;
    UserDefault::getInstance()->setFailureObserver(
        [&](const std::string&, const std::string& reason) { refused = refused || reason == "refused"; });
    auto* game = new FuzzGameData();
    game->init();
    const int best = game->astScoreMax == 2147483647 ? 1 : game->astScoreMax + 1;
    game->astScoreMax = best;
    game->Doflush();
    game->release();
    UserDefault::getInstance()->setFailureObserver(nullptr);
    UserDefault::destroyInstance();
    if (!refused && UserDefault::getInstance()->getIntegerForKey("astScoreMax", best - 1) != best) {
        std::fprintf(stderr, "fuzz_store: the saved best score %d did not survive a reopen\n", best);
        std::abort();
    }
    UserDefault::destroyInstance();
    return 0;
}
