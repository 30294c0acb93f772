// Command-line values of the headless runner: good ones parse, bad ones are refused with a message
// naming the option, never turned into a value the run cannot use.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/Headless.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"

namespace {

// Checks the headless runner at two levels: the command-line parser alone, and whole runs judged
// by their returned status. parse() builds an argv and gathers the result, the options and the
// error text in one value. HeadlessRun writes a script and, if given, a host file into its own
// directory, then plays them against EmptyApp; 0 means the run went through, 2 that a value was
// refused.
struct Parsed {
    bool ok;
    engine::HeadlessOptions options;
    std::string error;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "solarsystem");
    // The pointers lead into the strings of args, so args must not grow or change once they are
    // taken. It is a by-value parameter and so lives until the parser has returned.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Parsed p;
    p.ok = engine::parseHeadlessOptions(int(argv.size()), argv.data(), p.options, p.error);
    return p;
}

TEST(HeadlessOptions, GoodValuesParse) {
    Parsed p = parse({"--headless", "--size", "800x600", "--start-time", "253402300799", "--minutes", "0.5",
                      "--picture-density", "1"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.pictureDensity, 1);
    EXPECT_EQ(parse({"--headless"}).options.pictureDensity, 0);  // the view's density picks the set
    EXPECT_EQ(p.options.width, 800);
    EXPECT_EQ(p.options.height, 600);
    EXPECT_TRUE(p.options.hasStartTime);
    EXPECT_EQ(p.options.startTime, 253402300799.0);
    EXPECT_EQ(p.options.minutes, 0.5);
}

TEST(HeadlessOptions, BadNumbersAreRefusedNamingTheOption) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--size", "0x540"}, "--size"},
        {{"--size", "-1170x540"}, "--size"},
        {{"--size", "4294968466x540"}, "--size"},
        {{"--size", "99999999999999999999x540"}, "--size"},
        {{"--size", "1170x"}, "--size"},
        {{"--size", "1170"}, "--size"},
        {{"--start-time", "1e308"}, "--start-time"},
        {{"--start-time", "253402300800"}, "--start-time"},
        {{"--start-time", "-1"}, "--start-time"},
        {{"--start-time", "nan"}, "--start-time"},
        {{"--start-time", "inf"}, "--start-time"},
        {{"--minutes", "1e308"}, "--minutes"},
        {{"--minutes", "-0.5"}, "--minutes"},
        {{"--minutes", "NaN"}, "--minutes"},
        {{"--minutes", ""}, "--minutes"},
        {{"--minutes"}, "--minutes"},
        {{"--picture-density", "4"}, "--picture-density"},
        {{"--picture-density", "0"}, "--picture-density"},
        {{"--picture-density", "2x"}, "--picture-density"},
        {{"--picture-density"}, "--picture-density"},
    };
    for (const auto& [args, option] : cases) {
        std::vector<std::string> a = args;
        a.insert(a.begin(), "--headless");
        Parsed p = parse(a);
        EXPECT_FALSE(p.ok) << args.back();
        EXPECT_NE(p.error.find(option), std::string::npos) << p.error;
    }
}

// An application whose only screen holds one button of tag 0 (a tag out of the int range must
// not wrap round to it).
class EmptyApp : public engine::Application {
public:
    bool applicationDidFinishLaunching() override {
        engine::Scene* scene = engine::Scene::create();
        engine::ui::Button* button = engine::ui::Button::create("");
        button->setTag(0);
        button->setContentSize(engine::Size(40, 20));
        button->setPosition(100, 100);
        scene->addChild(button);
        engine::Director::getInstance()->runWithScene(scene);
        return true;
    }
};

class HeadlessRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("headless-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    int run(const std::string& script, const std::string& hostFile = "") {
        engine::HeadlessOptions o;
        o.headless = true;
        o.dataDir = (dir / "data").string();
        o.script = (dir / "script.txt").string();
        std::ofstream(o.script) << script;
        // With an empty text no file is written and hostFile keeps its default.
        if (!hostFile.empty()) {
            o.hostFile = (dir / "host.json").string();
            std::ofstream(o.hostFile) << hostFile;
        }
        engine::HeadlessGame game;
        // "()I" is the JNI signature of a method that takes nothing and returns an int, hence the
        // int limits that the host values are tested against.
        game.boot.host.methods = {{"com/example/Host", "getOpenday", "()I", 0}};
        EmptyApp app;
        return engine::runHeadless(app, o, std::move(game));
    }
    std::filesystem::path dir;
};

// Values that parse as numbers but cannot be used are wrong arguments (status 2), not a touch
// somewhere undefined or a tap of another tag.
TEST_F(HeadlessRun, ScriptValuesOutOfRangeAreWrongArguments) {
    EXPECT_EQ(run("step 1\ntap 0\nstep 0.1\ndown 1 1\nmove 2 2\nup 2 2\nkey back\ndump\n"), 0);
    for (const char* line : {"down 1e308 5", "move 5 -1e308", "up 1e10 0", "tap 4294967296", "tap -2147483649",
                             "step 1e308", "key 4294967302", "sound 1e3"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run(std::string("step 0\n") + line + "\n"), 2);
    }
}

TEST_F(HeadlessRun, HostValuesOutsideTheIntRangeAreRefused) {
    EXPECT_EQ(run("", R"({"getOpenday": -2147483648})"), 0);
    EXPECT_EQ(run("", R"({"getOpenday": 2147483647})"), 0);
    // 18446744073709551615 is 2^64 - 1, which would turn into -1 if cut to an int; the two values
    // after it lie one past the limits accepted above.
    for (const char* bad : {R"({"getOpenday": 18446744073709551615})", R"({"getOpenday": 2147483648})",
                            R"({"getOpenday": -2147483649})", R"({"getOpenday": 1e308})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(run("", bad), 2);
    }
}

}  // namespace
