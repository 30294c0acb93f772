// The runner and the store: a value kept in memory while the disk was full, written once writing
// works again, gets its `store set` trace line, before the bot's report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/platform/Headless.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/store/UserDefault.h"
#include "support/FaultVfs.h"

namespace {

// Saves a best score while it starts (the disk is full then).
class SavingApp : public engine::Application {
public:
    bool applicationDidFinishLaunching() override {
        engine::UserDefault::getInstance()->setIntegerForKey("astScoreMax", 421);
        engine::Director::getInstance()->runWithScene(engine::Scene::create());
        return true;
    }
};

TEST(HeadlessStore, AValueWrittenLateGetsItsTraceLineBeforeTheReport) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "headless-store-late";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "data");
    testsupport::FaultVfs vfs;
    vfs.faults.diskFull = true;

    engine::HeadlessOptions o;
    o.headless = true;
    o.dataDir = (dir / "data").string();
    o.trace = true;
    o.autoplay = true;
    o.minutes = 1.0 / 60;  // one second
    engine::HeadlessGame game;
    game.beforeFrame = [&](double) { vfs.faults = {}; };  // space again once the game runs
    game.afterAutoplay = [] { std::printf("the report\n"); };
    SavingApp app;
    testing::internal::CaptureStdout();
    const int status = engine::runHeadless(app, o, std::move(game));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    const size_t failed = out.find("store failed astScoreMax full");
    const size_t set = out.find("store set astScoreMax int 421");
    const size_t report = out.find("the report");
    EXPECT_NE(failed, std::string::npos) << out;
    ASSERT_NE(set, std::string::npos) << out;
    EXPECT_LT(failed, set);
    EXPECT_LT(set, report) << out;
    EXPECT_EQ(out.substr(report), "the report\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
