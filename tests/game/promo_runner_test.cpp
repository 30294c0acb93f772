// The built `solarsystem --headless` with the promotion server: --promo-base and --ca-file
// against the loopback HTTPS server, the http trace lines, the dump's promotion types, icons
// cached by one run and shown by the next without a download, and the offline default.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "promo/DtModel.h"
#include "promo_support.h"
#include "runner_support.h"

using namespace promotest;

namespace {

using runnertest::quote;
using RunOutput = runnertest::RunResult;

RunOutput solarsystem(const std::string& args, const std::string& script) {
    static int n = 0;
    const fs::path dir = gametest::scratch() / ("promo-run" + std::to_string(++n));
    fs::create_directories(dir);
    std::ofstream(dir / "script.txt") << script;
    // The options go last, so one given without its value has none.
    const std::string cmd =
        gametest::runnerCommand() + " --headless --script " + quote((dir / "script.txt").string()) + " " + args;
    return runnertest::runCommand(cmd, dir);
}

void collect(const nlohmann::json& node, const std::string& type, std::vector<nlohmann::json>& out) {
    if (!node.is_object()) return;
    if (node.value("type", "") == type) out.push_back(node);
    if (node.contains("children"))
        for (const nlohmann::json& c : node["children"]) collect(c, type, out);
}

std::vector<nlohmann::json> ofType(const nlohmann::json& dump, const std::string& type) {
    std::vector<nlohmann::json> out;
    collect(dump, type, out);
    return out;
}

// The panel's icons by entry (entry j is drawn at z-order 100 - j).
std::vector<nlohmann::json> iconsOf(const nlohmann::json& dump) {
    std::vector<nlohmann::json> byEntry(10);
    for (const nlohmann::json& icon : ofType(dump, "DtModel")) {
        const int entry = 100 - icon.value("z", 0);
        if (entry >= 0 && entry < 10) byEntry[size_t(entry)] = icon;
    }
    return byEntry;
}

// Opens the panel with the more-games button (upper right corner of a 1170 x 540 view), waits for
// the list and then for the icons, and dumps the scene.
const char* kOpenPanel =
    "step 1\n"
    "down 1100 470\nstep 0.1\nup 1100 470\nstep 0.1\n"
    "http-wait 5\n"
    "http-wait 5\n"
    "dump\n";

class PromoRunner : public PromoFixture {
protected:
    std::string serverArgs() const {
        return "--trace --promo-base " + base() + " --ca-file " + quote(pki_->ca().string());
    }
    // The cache file a run with writable folder `dir` uses for `address`.
    static std::string cacheIn(const fs::path& dir, const std::string& address) {
        engine::FileUtils::setWritablePath(dir.string());
        const std::string path = DtModel::getImagePath(address);
        return path;
    }
};

// A relative --data-dir (from the folder the run starts in): the second run shows the icon the first
// cached, without a download.
TEST_F(PromoRunner, ARelativeDataDirKeepsItsIconCache) {
    const std::string zero = url("/icons/relzero.png");
    const std::string picture = pngPicture(64, 64);
    state_->setFile("/icons/relzero.png", picture);
    state_->setList("[{\"posid\":0,\"packagename\":\"org.example.server.zero\",\"iconurl\":\"" + zero + "\"}]");
    const fs::path start = cache_ / "start";
    fs::create_directories(start);
    auto run = [&] {
        static int n = 0;
        const fs::path dir = gametest::scratch() / ("promo-rel" + std::to_string(++n));
        fs::create_directories(dir);
        std::ofstream(dir / "script.txt") << kOpenPanel;
        const std::string cmd = "cd " + quote(start.string()) + " && " + gametest::runnerCommand() +
                                " --headless --script " + quote((dir / "script.txt").string()) + " " + serverArgs() +
                                " --data-dir rel/data";
        return runnertest::runCommand(cmd, dir);
    };
    RunOutput first = run();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.channel("http").size(), 4u);
    EXPECT_EQ(readBytes(cacheIn(start / "rel/data", zero)), picture);
    RunOutput second = run();
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.channel("http").size(), 2u);  // the list only
    EXPECT_EQ(iconsOf(second.lastDump())[0]["image"], cacheIn(start / "rel/data", zero));
    EXPECT_EQ(state_->hitsOf("/icons/relzero.png"), 1);
}

// Icons beyond the few that download at once wait for a slot; one wait for the icons still covers
// them all, as it did when every icon was sent at once.
TEST_F(PromoRunner, OneWaitCoversIconsThatWaitForTheirTurn) {
    std::string list = "[";
    std::vector<std::string> addresses;
    for (int i = 0; i < 7; ++i) {
        const std::string path = "/icons/turn" + std::to_string(i) + ".png";
        state_->setFile(path, pngPicture(64, 64));
        addresses.push_back(url(path));
        list += std::string(i ? "," : "") + "{\"posid\":" + std::to_string(i) + ",\"packagename\":\"org.example.turn" +
                std::to_string(i) + "\",\"iconurl\":\"" + addresses.back() + "\"}";
    }
    state_->setList(list + "]");
    const fs::path data = cache_ / "turns";
    RunOutput run = solarsystem(serverArgs() + " --data-dir " + quote(data.string()), kOpenPanel);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.channel("http").size(), 2u + 2u * addresses.size()) << run.err;
    std::vector<nlohmann::json> icons = iconsOf(run.lastDump());
    for (size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i]);
        EXPECT_EQ(icons[i]["image"], cacheIn(data, addresses[i]));
    }
}

TEST_F(PromoRunner, IconsCachedByOneRunAreShownByTheNextWithoutADownload) {
    const std::string zero = url("/icons/zero.png"), two = url("/icons/two.png");
    const std::string zeroPicture = pngPicture(64, 64), twoPicture = pngPicture(32, 32, 6000);
    state_->setFile("/icons/zero.png", zeroPicture);
    state_->setFile("/icons/two.png", twoPicture);
    const std::string list = "[{\"posid\":0,\"packagename\":\"org.example.server.zero\",\"iconurl\":\"" + zero +
                             "\"},{\"posid\":2,\"packagename\":\"org.example.server.two\",\"iconurl\":\"" + two +
                             "\"}]";
    state_->setList(list);
    const fs::path data = cache_ / "data";
    const std::string args = serverArgs() + " --data-dir " + quote(data.string());

    RunOutput first = solarsystem(args, kOpenPanel);
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> http = first.channel("http");
    ASSERT_EQ(http.size(), 6u) << first.err;
    // The two icons may finish in either order.
    std::sort(http.begin() + 4, http.end());
    EXPECT_EQ(http, (std::vector<std::string>{
                        "GET " + listUrl(),
                        "done " + listUrl() + " 200 " + std::to_string(list.size()),
                        "GET " + zero,
                        "GET " + two,
                        "done " + two + " 200 " + std::to_string(twoPicture.size()),
                        "done " + zero + " 200 " + std::to_string(zeroPicture.size()),
                    }));
    nlohmann::json dump = first.lastDump();
    ASSERT_EQ(ofType(dump, "UIDating").size(), 1u);
    EXPECT_EQ(ofType(dump, "UIDtBtn").size(), 2u);
    EXPECT_EQ(ofType(dump, "UIPrivcy").size(), 1u);
    ASSERT_EQ(ofType(dump, "DtModel").size(), 10u);
    std::vector<nlohmann::json> icons = iconsOf(dump);
    EXPECT_EQ(icons[0]["image"], cacheIn(data, zero));
    EXPECT_EQ(icons[1]["image"], "gmore/dt/x2.qjpg");
    EXPECT_EQ(icons[2]["image"], cacheIn(data, two));
    EXPECT_EQ(icons[2]["w"], 128) << "the 32-pixel picture fills its 128-unit slot";
    EXPECT_EQ(readBytes(cacheIn(data, zero)), zeroPicture);

    // A new process asks for the list again but takes the icons from the cache.
    RunOutput second = solarsystem(args, kOpenPanel);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.channel("http"), (std::vector<std::string>{
                                          "GET " + listUrl(),
                                          "done " + listUrl() + " 200 " + std::to_string(list.size()),
                                      }));
    icons = iconsOf(second.lastDump());
    EXPECT_EQ(icons[0]["image"], cacheIn(data, zero));
    EXPECT_EQ(icons[2]["image"], cacheIn(data, two));
    EXPECT_EQ(state_->hitsOf("/icons/zero.png"), 1);
    EXPECT_EQ(state_->listRequests(), 2u);
}

TEST_F(PromoRunner, FailuresAreTracedAndTheBuiltInSetStays) {
    const loopback::ClosedPort closed;
    const std::string refusedBase = "https://127.0.0.1:" + std::to_string(closed.port()) + "/";
    RunOutput refused = solarsystem("--trace --promo-base " + refusedBase, kOpenPanel);
    ASSERT_EQ(refused.status, 0) << refused.err;
    const std::string refusedList = refusedBase + "/mogame_do.jsp?Action=getMore&ArgLen=2&Arg2=0&Arg1=0";
    ASSERT_EQ(refused.channel("http").size(), 2u);
    EXPECT_EQ(refused.channel("http")[0], "GET " + refusedList);
    EXPECT_EQ(refused.channel("http")[1].rfind("failed " + refusedList + " ", 0), 0u) << refused.channel("http")[1];
    EXPECT_TRUE(refused.has(" log ----- -getNetAppResponse data isnull return!"));
    EXPECT_EQ(iconsOf(refused.lastDump())[0]["image"], "gmore/dt/x1.qjpg");

    // Without the CA the loopback server is not trusted.
    RunOutput untrusted = solarsystem("--trace --promo-base " + base(), kOpenPanel);
    ASSERT_EQ(untrusted.channel("http").size(), 2u);
    EXPECT_EQ(untrusted.channel("http")[1].rfind("failed " + listUrl() + " ", 0), 0u);
    EXPECT_EQ(state_->listRequests(), 0u);

    // An error page: done with its status, and nothing bound.
    state_->setList("[{\"posid\":0,\"packagename\":\"org.example.server.zero\"}]", 500);
    RunOutput error = solarsystem(serverArgs(), kOpenPanel);
    EXPECT_TRUE(error.has(" http done " + listUrl() + " 500 "));
    EXPECT_TRUE(error.has(" log UIDating: the app list request failed: HTTP status 500"));
}

TEST_F(PromoRunner, HttpWaitGivesUpAfterItsTime) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->listDelayMs = 1500;
    }
    RunOutput r = solarsystem(serverArgs(),
                              "step 1\ndown 1100 470\nstep 0.1\nup 1100 470\nstep 0.1\nhttp-wait 0.2\nhttp-wait 5\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> http = r.channel("http");
    ASSERT_EQ(http.size(), 3u);
    EXPECT_EQ(http[0], "GET " + listUrl());
    EXPECT_EQ(http[1], "wait over after 0.2 s with requests in flight");
    EXPECT_EQ(http[2], "done " + listUrl() + " 200 2");
    // The virtual clock moves only by each wait's one frame: the request went when the touch
    // ended (1.1 s), 0.1 s were stepped, and each wait adds 1/60 s.
    EXPECT_TRUE(r.has("1.100 http GET "));
    EXPECT_TRUE(r.has("1.200 http wait over "));
    EXPECT_TRUE(r.has("1.233 http done "));
}

TEST_F(PromoRunner, WithoutAServerTheRunStaysOffTheNetworkAndRepeats) {
    RunOutput a = solarsystem("--trace", kOpenPanel);
    RunOutput b = solarsystem("--trace", kOpenPanel);
    ASSERT_EQ(a.status, 0) << a.err;
    const std::string builtList = "https://promo.example.invalid//mogame_do.jsp?Action=getMore&ArgLen=2&Arg2=0&Arg1=0";
    EXPECT_EQ(a.channel("http"),
              (std::vector<std::string>{
                  "GET " + builtList,
                  "failed " + builtList + " offline: the runner reaches the network only with --promo-base"}));
    EXPECT_EQ(a.out, b.out);
}

TEST_F(PromoRunner, BadPromotionOptionsExitWith2) {
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"--promo-base http://127.0.0.1/", "--promo-base needs an https origin"},
        {"--promo-base https://127.0.0.1", "--promo-base needs an https origin"},
        {"--promo-base https://127.0.0.1/path/", "--promo-base needs an https origin"},
        {"--promo-base https://user@127.0.0.1/", "--promo-base needs an https origin"},
        {"--promo-base https://" + std::string(340, 'h') + "/", "--promo-base needs an https origin"},
        {"--promo-base", "--promo-base needs a value"},
        {"--ca-file", "--ca-file needs a value"},
        {"--ca-file /nonexistent/ca.pem", "cannot read the CA file /nonexistent/ca.pem"},
    };
    for (const Case& c : cases) {
        RunOutput r = solarsystem(c.args, "step 1\n");
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    // The longest origin allowed is taken.
    const std::string longest = "https://" + std::string(UIDating::kMaxServerBase - 9, 'h') + "/";
    EXPECT_EQ(solarsystem("--promo-base " + longest, "step 0\n").status, 0);
}

}  // namespace
