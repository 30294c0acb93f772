#pragma once
// The promotion tests' loopback HTTPS server (its own CA) and fixture: the game on the desktop
// host, the server base pointed at the loopback server, a fresh cache folder per test, and the
// process-wide promotion values forgotten between tests.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>

#include "GameTestSupport.h"
#include "engine/net/HttpClient.h"
#include "promo/UIDating.h"
#include "promo/UIDtBtn.h"
#include "promo/UIPrivcy.h"
#include "support/Loopback.h"

namespace promotest {

namespace fs = std::filesystem;

// Reads in binary so the result can be compared byte for byte with what the server sent. A file
// that cannot be opened gives an empty string, just as an empty file does, so check existence
// separately where that matters.
inline std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the server answers and what it was asked.
struct ServerState {
    std::mutex mutex;
    int listStatus = 200;
    std::string listBody = "[]";
    int listDelayMs = 0;  // the list reply waits this long
    struct Reply {
        int status = 200;
        std::string body;
    };
    std::map<std::string, Reply> files;    // by path
    std::map<std::string, int> hits;       // by path
    std::vector<std::string> listTargets;  // raw targets of the list requests
    std::vector<std::string> listHeaders;  // "Name: value" of the latest list request

    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        listStatus = 200;
        listBody = "[]";
        listDelayMs = 0;
        files.clear();
        hits.clear();
        listTargets.clear();
        listHeaders.clear();
    }
    void setList(const std::string& body, int status = 200) {
        std::lock_guard<std::mutex> lock(mutex);
        listBody = body;
        listStatus = status;
    }
    // A second call for the same path replaces the earlier reply. The path is matched without its
    // query string.
    void setFile(const std::string& path, const std::string& body, int status = 200) {
        std::lock_guard<std::mutex> lock(mutex);
        files[path] = Reply{status, body};
    }
    int hitsOf(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        return hits.count(path) ? hits[path] : 0;
    }
    size_t listRequests() {
        std::lock_guard<std::mutex> lock(mutex);
        return listTargets.size();
    }

    // One handler takes every GET. The hit is counted before the file lookup, so a request
    // answered with 404 counts too, and list requests appear both in hits and in listTargets.
    void install(httplib::Server& s) {
        s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            int delay = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (req.path == "//mogame_do.jsp") delay = listDelayMs;
            }
            // Sleeps without the mutex, so other requests and the test's own calls are not held up
            // by a delayed list. The body and status are read after the wait, so a setList() made
            // meanwhile decides the reply.
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            std::lock_guard<std::mutex> lock(mutex);
            ++hits[req.path];
            if (req.path == "//mogame_do.jsp") {
                listTargets.push_back(req.target);
                listHeaders.clear();
                for (const auto& [k, v] : req.headers) listHeaders.push_back(k + ": " + v);
                res.status = listStatus;
                res.set_content(listBody, "application/json");
                return;
            }
            auto it = files.find(req.path);
            if (it == files.end()) {
                res.status = 404;
                res.set_content("no such file", "text/plain");
                return;
            }
            res.status = it->second.status;
            res.set_content(it->second.body, "application/octet-stream");
        });
    }
};

class PromoFixture : public gametest::GameFixture {
protected:
    static void SetUpTestSuite() {
        pki_ = new loopback::Pki;
        pki_->make();
        state_ = new ServerState;
        server_ = new loopback::RunningServer;
        if (pki_->ok)
            server_->start(
                std::make_unique<httplib::SSLServer>(pki_->cert("server").c_str(), pki_->key("server").c_str()),
                [](httplib::Server& s) { state_->install(s); });
    }
    static void TearDownTestSuite() {
        server_->stop();
        delete server_;
        delete state_;
        pki_->remove();
        delete pki_;
    }

    // The checks come first because a failed ASSERT leaves SetUp() at once. The counter gives each
    // test in the process its own folder, so no picture cached by one test can satisfy another.
    void SetUp() override {
        ASSERT_TRUE(pki_->ok) << "openssl could not make the test certificates";
        ASSERT_GT(server_->port, 0) << "the loopback server did not start";
        GameFixture::SetUp();
        static int n = 0;
        cache_ = gametest::scratch() / ("promo-cache-" + std::to_string(++n));
        fs::create_directories(cache_);
        engine::FileUtils::setWritablePath(cache_.string());
        state_->reset();
        UIDtBtn::showTime = -1;
        UIDtBtn::pkgType = -1;
        UIDtBtn::today = 0;
        UIPrivcy::showAgent = -1;
        UIDating::clearNetApps();
        ASSERT_TRUE(UIDating::setServerBase(base()));
        auto* http = engine::network::HttpClient::getInstance();
        engine::network::HttpOptions o;
        o.connectTimeoutMs = 3000;
        o.totalTimeoutMs = 5000;
        o.extraCaFile = pki_->ca().string();
        http->setOptions(o);
        http->setSendObserver([this](const engine::network::HttpRequest& r) { sent.push_back(r.getUrl()); });
    }
    // The client's send observer captures this fixture and writes to sent, so the client is
    // destroyed while the fixture still exists.
    void TearDown() override {
        engine::network::HttpClient::destroyInstance();
        GameFixture::TearDown();
    }

    static std::string base() { return "https://127.0.0.1:" + std::to_string(server_->port) + "/"; }
    static std::string url(const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(server_->port) + path;
    }
    static std::string listUrl() { return base() + "/mogame_do.jsp?Action=getMore&ArgLen=2&Arg2=0&Arg1=0"; }

    // Steps frames, with a little wall time between them, until no request is in flight.
    static bool settle(double seconds = 8) {
        // Steps before testing, so at least one frame runs even with a time of 0. The default 8 s
        // is longer than the 5 s total timeout set in SetUp(), so a stalled request can end as a
        // failure before this gives up and returns false.
        auto* http = engine::network::HttpClient::getInstance();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            engine::stepFrames(1);
            if (http->pendingCount() == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // A touch down and up at the node's centre, a frame after each.
    void tapNode(engine::Node* n) {
        ASSERT_NE(n, nullptr);
        // Taken once, so the release lands on the same point as the press even if the node moves
        // or goes away in the frame between.
        const engine::Vec2 at = gametest::centreOf(n);
        auto* input = engine::Director::getInstance()->getEventDispatcher();
        input->touchBegan(0, at);
        engine::stepFrames(1);
        input->touchEnded(0, at);
        engine::stepFrames(1);
    }

    static loopback::Pki* pki_;
    static ServerState* state_;
    static loopback::RunningServer* server_;
    fs::path cache_;
    std::vector<std::string> sent;  // addresses of the requests sent
};

// Inline definitions let several test sources include this header and still share one set of
// pointers.
inline loopback::Pki* PromoFixture::pki_ = nullptr;
inline ServerState* PromoFixture::state_ = nullptr;
inline loopback::RunningServer* PromoFixture::server_ = nullptr;

// Every node of type T below `root`, in draw order.
template <class T>
std::vector<T*> findAll(engine::Node* root) {
    // Depth first: a match comes before the matches beneath it, and the search goes on below it.
    // The root itself is not tested, and a null root gives an empty list.
    std::vector<T*> out;
    if (root == nullptr) return out;
    for (engine::Node* c : root->getChildren()) {
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        std::vector<T*> deeper = findAll<T>(c);
        out.insert(out.end(), deeper.begin(), deeper.end());
    }
    return out;
}

inline engine::Scene* runningScene() { return engine::Director::getInstance()->getTargetScene(); }

// A PNG picture (w x h, a colour pattern), padded with zero bytes after its end chunk to `size`
// bytes when that is more (decoders stop at the end chunk).
inline std::string pngPicture(int w, int h, size_t size = 0) {
    std::string out;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (s == nullptr) return out;
    auto* px = static_cast<uint8_t*>(s->pixels);
    // The fixed seed makes repeated calls with the same arguments give the same picture, so tests
    // can call again to get the expected size. Noise hardly compresses: 64 x 64 pixels hold 12288
    // colour bytes, which keeps the file above the 5000-byte limit without padding.
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x) {
            seed = seed * 1103515245u + 12345u;
            // x counts bytes, not pixels: every fourth one is alpha and is made opaque. Rows are
            // found by pitch, which may be larger than w * 4.
            px[y * s->pitch + x] = x % 4 == 3 ? 255 : uint8_t(seed >> 24);
        }
    const fs::path tmp = gametest::scratch() / ("picture-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    if (IMG_SavePNG(s, tmp.string().c_str()) == 0) out = readBytes(tmp);
    SDL_FreeSurface(s);
    // Only ever lengthens: an 8 x 8 picture has far fewer than 5000 bytes, so size 5000 gives
    // exactly 5000, while a picture already larger than size is left whole.
    if (out.size() < size) out.resize(size, '\0');
    return out;
}

}  // namespace promotest
