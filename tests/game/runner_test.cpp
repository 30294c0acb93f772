// The built `solarsystem --headless`: first and later starts on one data folder, the music switch
// across restarts, the options, every script command, the trace format, the dump, the host file
// and exit status 2. Each run is a fresh process, as a restart is.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>

#include <nlohmann/json.hpp>

#include "GameTestSupport.h"
#include "runner_support.h"

using namespace gametest;

namespace {

using runnertest::quote;
using runnertest::RunResult;

std::string readFile(const fs::path& p) { return runnertest::readWholeFile(p); }

// Runs the binary with `args`; `script` goes to a file given as --script unless args name one.
// `cwd`, when given, is the folder the binary runs in.
RunResult solarsystem(const std::string& args, const std::string& script = "", bool scriptOnStdin = false,
                      const std::string& cwd = "") {
    static int n = 0;
    const fs::path dir = scratch() / ("run" + std::to_string(++n));
    fs::create_directories(dir);
    std::ofstream(dir / "script.txt") << script;
    std::string cmd = runnerCommand() + " --headless " + args;
    if (!cwd.empty()) cmd = "cd " + quote(cwd) + " && " + cmd;
    if (scriptOnStdin)
        cmd += " --script - < " + quote((dir / "script.txt").string());
    else if (!script.empty())
        cmd += " --script " + quote((dir / "script.txt").string());
    return runnertest::runCommand(cmd, dir);
}

std::string freshDir(const std::string& name) {
    const fs::path d = scratch() / name;
    fs::remove_all(d);
    return d.string();
}

class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(binaryDir() + "/solarsystem")) GTEST_SKIP() << "solarsystem is not built";
    }
};

const nlohmann::json* findTag(const nlohmann::json& node, const std::string& type, int tag) {
    if (node.value("type", "") == type && node.value("tag", -2) == tag) return &node;
    if (node.contains("children"))
        for (const nlohmann::json& c : node["children"])
            if (const nlohmann::json* f = findTag(c, type, tag)) return f;
    return nullptr;
}

}  // namespace

// First start on an empty folder: the twelve keys in order, no "scoreList"; the next start loads
// them and writes nothing.
TEST_F(Runner, FirstAndLaterStart) {
    const std::string data = freshDir("starts");
    RunResult first = solarsystem("--trace --data-dir " + quote(data));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.channel("store"),
              (std::vector<std::string>{"set isFirstTime bool false", "set astScoreMax int 0", "set moonScoreMax int 0",
                                        "set isloop int 0", "set taskFinished int 1", "set highScore int 0",
                                        "set lastLoadDate string \"\"", "set continueLoginDay int 0",
                                        "set backGroundMusic bool true", "set sound bool true", "set data_lvl int 0",
                                        "set data_curr_lvl int 0"}));
    EXPECT_TRUE(first.has(" log GameData.init.isFirstTime=1 "));
    EXPECT_EQ(first.channel("scene"), std::vector<std::string>{"run HomeLayer"});

    RunResult later = solarsystem("--trace --data-dir " + quote(data));
    ASSERT_EQ(later.status, 0) << later.err;
    EXPECT_TRUE(later.channel("store").empty());
    EXPECT_TRUE(later.has(" log GameData.init.isFirstTime=0 "));
    EXPECT_TRUE(later.has(" log GameData.init.load.levelSubSarts="));
    EXPECT_TRUE(later.has(" audio playBackgroundMusic snd/bg.mp3 loop"));
}

// The music switch lasts across restarts: off, the next start is silent and shows the off
// picture; on again, the next start plays.
TEST_F(Runner, MusicSwitchAcrossRestarts) {
    const std::string data = freshDir("music");
    RunResult off = solarsystem("--trace --data-dir " + quote(data), "tap 102\n");
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_TRUE(off.has(" store set backGroundMusic bool false"));
    EXPECT_TRUE(off.has(" audio stopBackgroundMusic"));

    RunResult silent = solarsystem("--trace --data-dir " + quote(data), "dump\n");
    ASSERT_EQ(silent.status, 0) << silent.err;
    EXPECT_FALSE(silent.has("playBackgroundMusic"));
    const nlohmann::json tree = silent.dump();
    const nlohmann::json* music = findTag(tree, "Button", 102);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ((*music)["image"], "comm/musicOff.qtex");

    RunResult on = solarsystem("--trace --data-dir " + quote(data), "tap 102\n");
    EXPECT_TRUE(on.has(" audio setBackgroundMusicVolume 0.9"));
    EXPECT_TRUE(on.has(" audio playBackgroundMusic snd/bg.mp3 loop"));
    RunResult plays = solarsystem("--trace --data-dir " + quote(data));
    EXPECT_TRUE(plays.has(" audio playBackgroundMusic snd/bg.mp3 loop"));
}

// Every trace line is "<t> <channel> <text>" with t to three decimals, and times only grow.
TEST_F(Runner, TraceFormat) {
    RunResult r =
        solarsystem("--trace", "step 0.5\ntap 11\nstep 1\ndump\ntap 103\nstep 1\ntap 10\nstep 1\nkey back\nstep 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::regex line(R"(^(\d+\.\d{3}) (log|audio|host|store|scene|end|dump) .*$)");
    double last = 0;
    for (const std::string& l : r.out) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        const double t = std::stod(m[1]);
        EXPECT_GE(t, last) << l;
        last = t;
    }
    EXPECT_TRUE(r.has("0.517 log HomeLayer>>>>>>>>>>>>>>>>>> click"));
    EXPECT_TRUE(r.has(" host com/kelvora/lumen/OrbActivity info (I)V 1002"));
    EXPECT_EQ(
        r.channel("scene"),
        (std::vector<std::string>{"run HomeLayer", "replace GameThemeLayer pageturn 0.8 forwards",
                                  "replace HomeLayer pageturn 0.8 backwards", "replace GkLayer pageturn 0.8 forwards",
                                  "replace HomeLayer pageturn 0.8 backwards"}));
}

// The back key on the home screen asks the host; the desktop host ends the app, the run stops
// there (later commands do not run). Without the host method the game ends the engine itself.
TEST_F(Runner, ExitEndsTheRun) {
    RunResult r = solarsystem("--trace", "key back\ntap 999\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has(" host com/kelvora/lumen/OrbActivity backButtonClicked ()V -"));
    EXPECT_EQ(r.channel("end"), std::vector<std::string>{"host backButtonClicked"});

    const fs::path hostFile = scratch() / "no-exit.json";
    std::ofstream(hostFile) << R"({"backButtonClicked": null, "getOpenday": 20300101})";
    RunResult own = solarsystem("--trace --host " + quote(hostFile.string()), "tap 103\n");
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_TRUE(own.has(" host missing com/kelvora/lumen/OrbActivity backButtonClicked ()V"));
    EXPECT_TRUE(own.has(" log jni:\xb4\xcb\xba\xaf\xca\xfd\xb2\xbb\xb4\xe6\xd4\xda"));
    EXPECT_EQ(own.channel("end"), std::vector<std::string>{"engine"});
}

// The host file: null removes a method (its missing message), integers set answers.
TEST_F(Runner, HostFile) {
    const fs::path hostFile = scratch() / "host.json";
    std::ofstream(hostFile) << R"({"info": null})";
    RunResult r = solarsystem("--trace --host " + quote(hostFile.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has(" host missing com/kelvora/lumen/OrbActivity info (I)V"));
    EXPECT_TRUE(r.has(" log jni-java: payProp method not exist!"));

    for (const char* bad : {R"({"payProp": 1})", R"({"info": "yes"})", R"([1, 2])", "not json"}) {
        std::ofstream(hostFile) << bad;
        RunResult b = solarsystem("--host " + quote(hostFile.string()));
        EXPECT_EQ(b.status, 2) << bad;
        EXPECT_NE(b.err.find(hostFile.string()), std::string::npos) << b.err;
    }
}

// A relative --host path is read from the current folder, as --script and --data-dir are, not
// from the asset root.
TEST_F(Runner, RelativeHostFileIsReadFromTheCurrentFolder) {
    const std::string here = freshDir("relative-host");
    fs::create_directories(here);
    std::ofstream(fs::path(here) / "host.json") << R"({"info": null})";
    RunResult r = solarsystem("--trace --host host.json", "", false, here);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has(" host missing com/kelvora/lumen/OrbActivity info (I)V"));

    RunResult missing = solarsystem("--host no-such-host.json", "", false, here);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no-such-host.json"), std::string::npos) << missing.err;
}

// A logged text holding line breaks stays one trace line: they are written as \n and \r, and
// every other byte (a backslash too) as it is.
TEST_F(Runner, LineBreaksInALogLineAreEscaped) {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "sqlite3 is not installed";
    const std::string data = freshDir("line-breaks");
    ASSERT_EQ(solarsystem("--data-dir " + quote(data)).status, 0);
    const std::string sql =
        "INSERT OR REPLACE INTO kv(key, type, value) VALUES('levelStatus', 'string', "
        "'a' || char(10) || 'b' || char(13) || 'c\\d')";
    ASSERT_EQ(std::system(("sqlite3 " + quote(data + "/UserDefault.sqlite") + " \"" + sql + "\"").c_str()), 0);
    RunResult r = solarsystem("--trace --data-dir " + quote(data));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has(" log GameData.init.load.levelStatus=a\\nb\\rc\\d"));
    const std::regex line(R"(^(\d+\.\d{3}) (log|audio|host|store|scene|end|dump) .*$)");
    for (const std::string& l : r.out) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

// The dump: one line of JSON, the target scene as a tree with the node fields.
TEST_F(Runner, Dump) {
    RunResult r = solarsystem("--size 720x540", "dump\ntap 11\ndump\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.channel("log").empty());  // no trace without --trace
    nlohmann::json home = r.dump(0);
    ASSERT_TRUE(home.is_object());
    EXPECT_EQ(home["type"], "Scene");
    EXPECT_EQ(home["w"], 720);
    ASSERT_FALSE(home["children"].empty());
    EXPECT_EQ(home["children"][0]["type"], "HomeLayer");
    const nlohmann::json* exitButton = findTag(home, "Button", 103);
    ASSERT_NE(exitButton, nullptr);
    for (const char* key : {"type", "tag", "z", "x", "y", "wx", "wy", "scaleX", "scaleY", "rotation", "opacity",
                            "visible", "w", "h", "image", "children"})
        EXPECT_TRUE(exitButton->contains(key)) << key;
    EXPECT_EQ((*exitButton)["x"], 50);
    EXPECT_EQ((*exitButton)["z"], 110);
    EXPECT_EQ((*exitButton)["scaleX"], 0.5);
    EXPECT_EQ((*exitButton)["image"], "comm/exit.qtex");
    EXPECT_TRUE((*exitButton)["children"].empty());  // its own pictures are not listed

    // Right after the tap the page is turning: the dump shows the incoming theme screen.
    nlohmann::json theme = r.dump(1);
    EXPECT_EQ(theme["children"][0]["type"], "GameThemeLayer");
    const nlohmann::json* label = findTag(theme, "TextAtlas", 21);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ((*label)["text"], "0");
    const nlohmann::json* card = findTag(theme, "ImageView", 11);
    ASSERT_NE(card, nullptr);
    // The panel sits at the origin but for this narrow view's move of 50 units left, which it
    // makes with its buttons.
    EXPECT_EQ((*card)["wx"], (*card)["x"].get<double>() - 50);
}

// Background stops the game's time (the pulse holds still) without any audio; foreground resumes.
// The host's sound call pauses and resumes through ControlSound.
TEST_F(Runner, BackgroundForegroundAndSound) {
    RunResult r = solarsystem("--trace",
                              "step 0.3\ndump\nbackground\nstep 0.5\ndump\nforeground\nstep 0.5\ndump\n"
                              "sound 0\nsound 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto pulse = [&](size_t i) {
        const nlohmann::json d = r.dump(i);
        const nlohmann::json* a = findTag(d, "Button", 10);
        const nlohmann::json* b = findTag(d, "Button", 11);
        return std::max((*a)["scaleX"].get<double>(), (*b)["scaleX"].get<double>());
    };
    EXPECT_EQ(pulse(0), pulse(1));
    EXPECT_NE(pulse(1), pulse(2));
    std::vector<std::string> audio = r.channel("audio");
    ASSERT_GE(audio.size(), 2u);
    EXPECT_EQ(audio[audio.size() - 2], "pauseBackgroundMusic");
    EXPECT_EQ(audio.back(), "resumeBackgroundMusic");
    EXPECT_TRUE(r.has(" log GameData::ControlSound  0"));
    EXPECT_TRUE(r.has(" log GameData::ControlSound  1"));
}

// Touch commands in design coordinates: down/up on a button acts, a cancel does nothing.
TEST_F(Runner, TouchCommands) {
    RunResult r = solarsystem("--trace", "dump\n");
    const nlohmann::json tree = r.dump();
    const nlohmann::json* b = findTag(tree, "Button", 11);
    ASSERT_NE(b, nullptr);
    const std::string at = std::to_string((*b)["wx"].get<double>()) + " " + std::to_string((*b)["wy"].get<double>());
    RunResult cancelled = solarsystem(
        "--trace", "down " + at + "\nstep 0.1\ncancel\nstep 0.1\ndown " + at + "\nmove 5 5\nup 5 5\nstep 1\n");
    ASSERT_EQ(cancelled.status, 0) << cancelled.err;
    EXPECT_FALSE(cancelled.has("click"));
    RunResult tapped = solarsystem("--trace", "down " + at + "\nstep 0.1\nmove " + at + "\nup " + at + "\nstep 1\n");
    EXPECT_TRUE(tapped.has(" scene replace GameThemeLayer pageturn 0.8 forwards"));
}

// Same options, same output: the virtual clock starts where --start-time says.
TEST_F(Runner, RunsRepeat) {
    const std::string script = "step 1\ndump\ntap 10\nstep 1\ndump\n";
    RunResult a = solarsystem("--trace --start-time 1800000000", script);
    RunResult b = solarsystem("--trace --start-time 1800000000", script);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    // Pulse choice follows the clock: some start time picks the other home button.
    auto pulsing = [](const RunResult& r) {
        const nlohmann::json d = r.dump();
        // The pulsing one has grown past the other, whatever scale the layout gives them.
        return (*findTag(d, "Button", 10))["scaleX"].get<double>() > (*findTag(d, "Button", 11))["scaleX"].get<double>()
                   ? 10
                   : 11;
    };
    const int first = pulsing(a);
    bool other = false;
    for (int s = 1; s < 12 && !other; ++s)
        other = pulsing(solarsystem("--start-time " + std::to_string(1800000000 + s), "step 0.5\ndump\n")) != first;
    EXPECT_TRUE(other);
}

// Script from stdin, comments and blank lines; a screenshot writes a PNG.
TEST_F(Runner, StdinAndScreenshot) {
    const fs::path png = scratch() / "home.png";
    RunResult r = solarsystem("", "# a comment\n\n   \nstep 0.2\nscreenshot " + png.string() + "\ndump\n", true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.channel("dump").size(), 1u);
    EXPECT_EQ(readFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The Earth level on a view 2340 pixels wide draws its planet as on one 2160 wide: the same
// colours around the planet's centre (a wide view once showed a dark tilted square there).
TEST_F(Runner, EarthLevelLooksTheSameOnWideViews) {
    struct Mean {
        double r = 0, g = 0, b = 0;
    };
    auto planet = [](const std::string& size) -> Mean {
        const fs::path png = scratch() / ("earth-" + size + ".png");
        RunResult r = solarsystem("--size " + size,
                                  "step 1\ntap 10\nstep 1.5\ntap 2\nstep 3.8\nscreenshot " + png.string() + "\n");
        EXPECT_EQ(r.status, 0) << r.err;
        SDL_Surface* loaded = IMG_Load(png.string().c_str());
        if (loaded == nullptr) return {};
        SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(loaded);
        // The planet sits at the view's centre, 0.39 of the height from the top; a box of
        // a sixth of the height around it lies inside it.
        const int cx = s->w / 2, cy = int(s->h * 0.39), half = s->h / 12;
        Mean m;
        long n = 0;
        for (int y = cy - half; y < cy + half; ++y)
            for (int x = cx - half; x < cx + half; ++x) {
                const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
                m.r += p[0];
                m.g += p[1];
                m.b += p[2];
                ++n;
            }
        SDL_FreeSurface(s);
        m.r /= double(n);
        m.g /= double(n);
        m.b /= double(n);
        return m;
    };
    const Mean narrow = planet("2160x1080"), wide = planet("2340x1080");
    EXPECT_GT(narrow.g, 90) << "the planet's land and sea";
    EXPECT_NEAR(wide.r, narrow.r, 8);
    EXPECT_NEAR(wide.g, narrow.g, 8);
    EXPECT_NEAR(wide.b, narrow.b, 8);
}

// Bad options and script lines: a message naming the option or the line on stderr, status 2.
TEST_F(Runner, ErrorsExitWithStatus2) {
    struct Case {
        std::string args, script, message;
    };
    const std::vector<Case> cases = {
        {"", "step 0.1\njump 3\n", "line 2 \"jump 3\""},
        {"", "tap 999\n", "line 1 \"tap 999\": no visible button with tag 999"},
        {"", "step x\n", "line 1 \"step x\""},
        {"", "step -1\n", "line 1"},
        {"", "step 100000000\n", "line 1 \"step 100000000\": step needs a number of seconds from 0 to 86400"},
        {"", "key\n", "line 1"},
        {"", "down 1\n", "line 1"},
        {"", "sound loud\n", "line 1"},
        {"", "dump now\n", "line 1"},
        {"", "resize 1024\n", "line 1 \"resize 1024\": resize needs WxH"},
        {"", "resize axb\n", "line 1"},
        {"", "resize 1024x768 now\n", "line 1"},
        {"", "resize 99999999999x5\n", "line 1"},
        {"--size 0x5", "", "--size"},
        {"--size 100", "", "--size"},
        {"--bogus", "", "--bogus"},
        {"--start-time soon", "", "--start-time"},
        {"--script", "", "--script needs a value"},
        {"--script /nonexistent/script.txt", "", "/nonexistent/script.txt"},
    };
    for (const Case& c : cases) {
        RunResult r = solarsystem(c.args, c.script);
        EXPECT_EQ(r.status, 2) << c.args << " / " << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Commands before the bad line have run.
    RunResult partial = solarsystem("--trace", "tap 11\nnonsense\n");
    EXPECT_EQ(partial.status, 2);
    EXPECT_TRUE(partial.has("GameThemeLayer"));
}

// "resize WxH": one frame runs and the screen lies as it does when the run starts at that size;
// screenshots take the new size; a size out of the limits is clamped and logged, and the game
// goes on.
TEST_F(Runner, ResizeLaysTheScreenOutAgain) {
    const fs::path png = scratch() / "resized.png";
    RunResult changed = solarsystem("--trace", "step 1\nresize 1024x768\ndump\nscreenshot " + png.string() + "\n");
    ASSERT_EQ(changed.status, 0) << changed.err;
    RunResult fresh = solarsystem("--size 1024x768", "step 1\nstep 0.0167\ndump\n");
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const nlohmann::json changedTree = changed.dump(), freshTree = fresh.dump();
    for (int tag : {10, 11, 102, 103, 104, 105}) {
        const nlohmann::json* a = findTag(changedTree, "Button", tag);
        const nlohmann::json* b = findTag(freshTree, "Button", tag);
        ASSERT_NE(a, nullptr) << tag;
        ASSERT_NE(b, nullptr) << tag;
        EXPECT_NEAR((*a)["wx"].get<double>(), (*b)["wx"].get<double>(), 0.5) << tag;
        EXPECT_NEAR((*a)["wy"].get<double>(), (*b)["wy"].get<double>(), 0.5) << tag;
    }
    const std::string head = readFile(png).substr(16, 8);  // the PNG's width and height
    ASSERT_EQ(head.size(), 8u);
    EXPECT_EQ(head, std::string("\0\0\x04\x00\0\0\x03\x00", 8)) << "1024 x 768";

    RunResult clamped = solarsystem("--trace", "resize 0x540\nresize 20000x20000\nstep 0.5\ntap 11\nstep 1\n");
    ASSERT_EQ(clamped.status, 0) << clamped.err;
    EXPECT_TRUE(clamped.has("Director: frame size 0x540 is outside 1 to 8192 pixels a side; using 1x540"));
    EXPECT_TRUE(clamped.has("Director: frame size 20000x20000 is outside 1 to 8192 pixels a side; using 8192x8192"));
    EXPECT_TRUE(clamped.has("scene replace GameThemeLayer"));
}

// A missing asset root: the game logs what it cannot load and goes on; a screenshot that cannot
// be written ends the run with status 1; a key code reaches the game (and changes nothing).
TEST_F(Runner, BadAssetsAndScreenshotFailure) {
    RunResult r = solarsystem("--trace --assets /nonexistent/assets", "key 35\nstep 0.2\ndump\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has(" log HomeLayer: layout solarsystem/solarsystem_bt.json could not be loaded"));
    EXPECT_EQ(r.channel("dump").size(), 1u);
    // One screen-kind notice; the rest are the overlays' questions (their pictures are missing too).
    const std::vector<std::string> host = r.channel("host");
    EXPECT_EQ(std::count_if(host.begin(), host.end(),
                            [](const std::string& l) { return l.find(" info ") != std::string::npos; }),
              1);

    RunResult shot = solarsystem("", "screenshot /nonexistent/dir/shot.png\ndump\n");
    EXPECT_EQ(shot.status, 1);
    EXPECT_NE(shot.err.find("line 1"), std::string::npos) << shot.err;
    EXPECT_TRUE(shot.channel("dump").empty());
}

namespace {

// Input that is no script, a line without end, a data folder that is not a folder, a screenshot
// that cannot be written: each refused with its status and a short message.
TEST_F(Runner, BadInputIsRefusedBriefly) {
    const std::string folder = freshDir("script-folder");
    fs::create_directories(folder);
    const std::string plainFile = freshDir("data-file");
    std::ofstream(plainFile) << "not a folder";
    struct Case {
        std::string args, script;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", std::string(100000, 'x') + "\n", 2, "line 1 is longer than 4096 bytes: \"xxxxxxxx"},
        {"", "step 0.1\n" + std::string(5000, 'y'), 2, "line 2 is longer than 4096 bytes"},
        {"--script /dev/zero", "", 2, "cannot read the script /dev/zero"},
        {"--script - < /dev/zero", "", 2, "line 1 is longer than 4096 bytes"},
        {"--script " + quote(folder), "", 2, "it is a folder"},
        {"--data-dir /dev/null", "step 0.1\n", 2, "the data folder /dev/null is not a folder"},
        {"--data-dir " + quote(plainFile), "step 0.1\n", 2, "is not a folder"},
        {"", "step 0.1\nscreenshot /dev/full\n", 1, "line 2 \"screenshot /dev/full\": cannot write the screenshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = solarsystem(c.args, c.script);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_LT(r.err.size(), 400u) << "the message should quote only the start";
    }
    EXPECT_EQ(readFile(plainFile), "not a folder");
}

// A store that cannot be written: `store failed <key> <reason>` for each save, never `store set`.
TEST_F(Runner, StoreFailuresAreTraced) {
    const std::string dir = freshDir("store-folder");
    fs::create_directories(dir + "/UserDefault.sqlite");
    RunResult r = solarsystem("--trace --data-dir " + quote(dir), "step 0.1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> store = r.channel("store");
    ASSERT_EQ(store.size(), 12u);
    EXPECT_EQ(store.front(), "failed isFirstTime unreadable");
    EXPECT_EQ(store.back(), "failed data_curr_lvl unreadable");
    EXPECT_TRUE(fs::is_directory(dir + "/UserDefault.sqlite"));

    RunResult ok = solarsystem("--trace", "step 0.1\n");
    EXPECT_EQ(ok.channel("store").front(), "set isFirstTime bool false");
}

}  // namespace

// --parental-gate: the exit button opens the gate and nothing reaches the host; the dump shows the
// gate with its sum and answers, and the right answer (found in the dump) hands the exit over.
// Without the option the exit button exits at once.
TEST_F(Runner, ParentalGateOption) {
    RunResult closed = solarsystem("--trace --parental-gate", "step 1\ntap 103\nstep 1\ntap 204\nstep 1\n");
    EXPECT_EQ(closed.status, 0) << closed.err;
    EXPECT_FALSE(closed.has("backButtonClicked"));
    EXPECT_TRUE(closed.has(" asked"));
    EXPECT_TRUE(closed.has(" log ParentalGate: closed"));

    RunResult open = solarsystem("--parental-gate", "step 1\ntap 103\nstep 1\ndump\n");
    ASSERT_EQ(open.status, 0) << open.err;
    std::string line;
    for (const std::string& l : open.out)
        if (l.find(" dump ") != std::string::npos) line = l.substr(l.find(" dump ") + 6);
    ASSERT_FALSE(line.empty());
    const nlohmann::json tree = nlohmann::json::parse(line);
    std::function<const nlohmann::json*(const nlohmann::json&, const std::string&)> named =
        [&](const nlohmann::json& n, const std::string& name) -> const nlohmann::json* {
        if (n.value("name", "") == name) return &n;
        if (n.contains("children"))
            for (const nlohmann::json& c : n.at("children"))
                if (const nlohmann::json* f = named(c, name)) return f;
        return nullptr;
    };
    const nlohmann::json* sum = named(tree, "gateSum");
    ASSERT_NE(sum, nullptr);
    const std::string text = sum->value("text", "");
    const int answer = std::stoi(text.substr(0, text.find('+'))) + std::stoi(text.substr(text.find('+') + 1));
    int rightTag = 0;
    for (int tag = 201; tag <= 203; ++tag) {
        const nlohmann::json* b = findTag(tree, "Button", tag);
        ASSERT_NE(b, nullptr) << tag;
        if (b->at("children").at(0).value("text", "") == std::to_string(answer)) rightTag = tag;
    }
    ASSERT_NE(rightTag, 0) << "one answer is the sum " << text;
    RunResult passed = solarsystem("--trace --parental-gate",
                                   "step 1\ntap 103\nstep 1\ntap " + std::to_string(rightTag) + "\nstep 1\n");
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_TRUE(passed.has(" log ParentalGate: passed"));
    EXPECT_TRUE(passed.has(" host com/kelvora/lumen/OrbActivity backButtonClicked ()V -"));

    RunResult ungated = solarsystem("--trace", "step 1\ntap 103\n");
    EXPECT_TRUE(ungated.has(" host com/kelvora/lumen/OrbActivity backButtonClicked ()V -"));
    EXPECT_FALSE(ungated.has("ParentalGate"));
}
