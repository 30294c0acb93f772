// The player bot: in process it tours the screens and finishes games of both kinds; as the real
// binary, `--headless --autoplay --minutes N` ends by itself and reports what it played.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "app/Autoplay.h"
#include "arcade_fixture.h"
#include "games/GameAstronaut.h"
#include "games/GameMoon.h"
#include "menus/HomeLayer.h"

using namespace engine;

namespace {

// The first test steps a bot and the director together inside the process, one bot update before
// each frame, and samples the running layer after it. The second starts the built program through
// a shell, reads its output to the end and judges just the last non-empty line and the exit
// status. Both expect at least two games and one level.
class AutoplayTest : public arcade::ArcadeTest {};

TEST_F(AutoplayTest, ToursEveryScreenAndFinishesBothGames) {
    start<HomeLayer>(HomeLayer::createScene(0));
    Autoplay bot(3);
    std::set<std::string> seen;
    int astronautScore = 0, moonScore = 0;
    for (int frame = 0; frame < 60 * 60 * 5; ++frame) {
        bot.update(1.0 / 60);
        frames(1);
        ASSERT_FALSE(Director::getInstance()->hasEnded()) << "the bot never asks the app to exit";
        if (Node* layer = runningLayer()) {
            seen.insert(layer->typeName());
            if (auto* a = dynamic_cast<GameAstronaut*>(layer)) astronautScore = std::max(astronautScore, a->score);
            if (auto* m = dynamic_cast<GameMoon*>(layer)) moonScore = std::max(moonScore, m->score);
        }
    }
    for (const char* screen : {"HomeLayer", "GameThemeLayer", "GkLayer", "GameScene1", "GameAstronaut", "GameMoon"})
        EXPECT_TRUE(seen.count(screen)) << screen;
    EXPECT_GE(bot.gamesPlayed(), 2);
    EXPECT_GE(bot.levelsViewed(), 1);
    EXPECT_GT(astronautScore, 0) << "it catches star icons";
    EXPECT_GT(moonScore, 0) << "it jumps for star icons";
    EXPECT_EQ(bot.summary(),
              std::to_string(bot.gamesPlayed()) + " games, " + std::to_string(bot.levelsViewed()) + " levels");
}

TEST_F(AutoplayTest, HeadlessSoakRunEndsAndReportsGamesAndLevels) {
    const std::string binary = gametest::binaryDir() + "/solarsystem";
    if (!std::filesystem::exists(binary)) GTEST_SKIP() << "no " << binary;
    const auto data = gametest::scratch() / "autoplay-data";
    std::filesystem::create_directories(data);
    const std::string command =
        gametest::runnerCommand() + " --headless --autoplay --minutes 5 --data-dir " + data.string() + " 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string last, line;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), int(buffer.size()), out) != nullptr) {
        line += buffer.data();
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            if (!line.empty()) last = line;
            line.clear();
        }
    }
    if (!line.empty()) last = line;
    const int status = ::pclose(out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << last;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(last, m, std::regex("(\\d+) games, (\\d+) levels$"))) << last;
    EXPECT_GE(std::stoi(m[1]), 2);
    EXPECT_GE(std::stoi(m[2]), 1);
}

}  // namespace
