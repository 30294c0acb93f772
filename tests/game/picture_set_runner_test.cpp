// The picture set changes pixels only: the same script (every kind of screen, then the player bot)
// gives the same trace and the same dumps on a 1170 x 540 view (the 1x set) as on a 2340 x 1080 one
// (the 2x set), and on the larger view the 2x set draws other pixels than the 1x set would.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "GameTestSupport.h"
#include "runner_support.h"

using namespace gametest;

namespace {

using runnertest::quote;
using runnertest::RunResult;

RunResult play(const std::string& name, const std::string& options, const std::string& script) {
    const fs::path dir = scratch() / ("sets-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    std::ofstream(dir / "script.txt") << script;
    return runnertest::runCommand(gametest::runnerCommand() + " --headless --trace --start-time 1800000000 " + options +
                                      " --data-dir " + quote((dir / "data").string()) + " --script " +
                                      quote((dir / "script.txt").string()),
                                  dir);
}

// Home, the level selection, a level, back home, the theme screen, the moon game, a screenshot
// of it, then two minutes of the bot (games, result panels, levels).
std::string tour(const fs::path& shot) {
    return "step 1\ndump\ntap 10\nstep 1.5\ndump\ntap 2\nstep 3\ndump\ntap 103\nstep 1.5\ntap 103\nstep 1.5\n"
           "tap 11\nstep 1.5\ndump\ntap 0\nstep 3\ndump\nscreenshot " +
           shot.string() + "\n";
}

}  // namespace

TEST(PictureSetRunner, TraceAndDumpsAreTheSameInEverySet) {
    if (!fs::exists(binaryDir() + "/solarsystem")) GTEST_SKIP() << "solarsystem is not built";
    const fs::path small = scratch() / "sets-small.png", large = scratch() / "sets-large.png",
                   pinned = scratch() / "sets-pinned.png";
    const RunResult a = play("small", "--size 1170x540 --autoplay --minutes 2", tour(small));
    const RunResult b = play("large", "--size 2340x1080 --autoplay --minutes 2", tour(large));
    const RunResult c = play("pinned", "--size 2340x1080 --picture-density 1 --autoplay --minutes 2", tour(pinned));
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(a.channel("dump").size(), 5u);
    // The tour reached its screens and the bot played.
    for (const char* screen : {"GkLayer", "GameScene1", "GameThemeLayer", "GameMoon"})
        EXPECT_TRUE(a.has(screen)) << screen;
    ASSERT_FALSE(a.out.empty());
    EXPECT_NE(a.out.back().find(" games, "), std::string::npos) << a.out.back();
    // Every line: log, audio, host, store, scene lines, dumps, and the bot's report.
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(b.out, c.out);
    // The same frame at the same size from the two sets: other pixels (the 2x pictures).
    const std::string twoX = runnertest::readWholeFile(large), oneX = runnertest::readWholeFile(pinned);
    EXPECT_FALSE(twoX.empty());
    EXPECT_NE(twoX, oneX);
}
