#include "engine/platform/Web.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/base/Log.h"
#include "engine/boot/Boot.h"
#include "engine/event/Event.h"
#include "engine/event/EventDispatcher.h"
#include "engine/platform/FolderWatch.h"
#include "engine/platform/FrameLoop.h"
#include "engine/platform/Headless.h"
#include "engine/platform/SdlWindow.h"
#include "engine/scene/Director.h"

namespace engine {

namespace {

// The browser's platform for the frame loop: the canvas as an SDL window, SDL's events, and the
// time of the browser's animation frames.
class WebAdapter : public PlatformAdapter {
public:
    bool openView(const std::string& title) override {
        double cssW = 0, cssH = 0;
        emscripten_get_element_css_size("#canvas", &cssW, &cssH);
        const int w = std::max(1, int(cssW)), h = std::max(1, int(cssH));
        last = emscripten_get_now();
        return window.open("web", title, w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    }
    void closeView() override { window.close(); }
    void pollEvents(FrameLoop& loop) override { SdlWindow::pollEvents(loop); }
    double frameTime() override {
        const double now = emscripten_get_now();
        const double dt = (now - last) / 1000.0;
        last = now;
        return dt;
    }
    float inputHeight() const override { return window.height(); }

    SdlWindow window;
    double last = 0;  // ms, emscripten_get_now
};

// The one page session: the browser calls back into it, so it lives for the page's life.
struct WebSession {
    Application* app = nullptr;
    WebConfig config;
    enum class Phase { LoadingStore, Running, Ended } phase = Phase::LoadingStore;
    bool storeLoaded = false;
    WebAdapter adapter;
    std::unique_ptr<FrameLoop> loop;
    bool drewFirstFrame = false;
    FolderWatch data{kWebDataDir};
    bool syncing = false;    // a write-back to IndexedDB is running
    bool syncAgain = false;  // files changed while it ran
    // The browser keeps no IndexedDB for this page (none at all, or it refused to load): the
    // folder lives in memory for the page's life and nothing is written back.
    bool sessionOnly = false;
};

WebSession gSession;

void startSync() {
    gSession.syncing = true;
    // clang-format off
    EM_ASM({
        FS.syncfs(false, function(err) {
            if (err) console.error("solarsystem: saving the data folder failed: " + err);
            Module._solar_web_store_ready(err ? 3 : 2);
        });
    });
    // clang-format on
}

// Writes the writable folder back to IndexedDB when a file in it changed; one write at a time.
void syncData() {
    if (gSession.phase == WebSession::Phase::LoadingStore || gSession.sessionOnly) return;
    if (!gSession.data.changed()) return;
    if (gSession.syncing) {
        gSession.syncAgain = true;
        return;
    }
    startSync();
}

// A hidden page is silent: the page's audio output (every track and effect) is suspended at once,
// and the host's sound call pauses the music as a phone's host does when its app leaves the
// screen. Shown again, the output resumes (if it ran before) and the host's call resumes the music,
// which the game does only while its music switch is on.
void pauseAllSound(bool pause) {
    // clang-format off
    EM_ASM({
        var ctx = Module.SDL2 && Module.SDL2.audioContext;
        if (!ctx) return;
        if ($0) {
            Module.solarAudioWasRunning = ctx.state === "running";
            if (Module.solarAudioWasRunning) ctx.suspend();
        } else if (Module.solarAudioWasRunning) {
            Module.solarAudioWasRunning = false;
            ctx.resume();
        }
    }, pause ? 1 : 0);
    // clang-format on
    if (gSession.config.controlSound) gSession.config.controlSound(pause ? 0 : 1);
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    if (gSession.phase != WebSession::Phase::Running || !gSession.loop) return EM_FALSE;
    if (e->hidden && !gSession.loop->inBackground()) {
        pauseAllSound(true);
        gSession.loop->enterBackground();
        syncData();
    } else if (!e->hidden && gSession.loop->inBackground()) {
        gSession.adapter.last = emscripten_get_now();
        gSession.loop->enterForeground();
        pauseAllSound(false);
    }
    return EM_FALSE;
}

bool launch() {
    WebSession& s = gSession;
    if (s.config.boot) s.config.boot();
    if (!isBooted()) {
        log("web: the engine was not booted");
        return false;
    }
    s.loop = std::make_unique<FrameLoop>(*s.app, s.adapter);
    if (!s.loop->launch()) return false;
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, onVisibility);
    return true;
}

void finish() {
    WebSession& s = gSession;
    s.phase = WebSession::Phase::Ended;
    emscripten_cancel_main_loop();
    if (s.config.afterEnd) s.config.afterEnd();
    if (s.loop)
        s.loop->finish();
    else
        engine::shutdown();
    syncData();  // what the shutdown wrote, too
    EM_ASM({
        if (Module.solarEnded) Module.solarEnded();
    });
}

void frame() {
    WebSession& s = gSession;
    if (s.phase == WebSession::Phase::LoadingStore) {
        if (!s.storeLoaded) return;
        s.phase = WebSession::Phase::Running;
        // What was loaded is what IndexedDB holds; what the launch writes (a first run's
        // defaults) is written back after this frame.
        s.data.changed();
        if (!launch()) {
            finish();
            return;
        }
    }
    if (s.phase != WebSession::Phase::Running) return;
    const bool more = s.loop->frame();
    if (!s.drewFirstFrame) {
        s.drewFirstFrame = true;
        EM_ASM({
            if (Module.solarFirstFrame) Module.solarFirstFrame();
        });
    }
    syncData();
    if (!more) finish();
}

}  // namespace

}  // namespace engine

// Log lines go to the page's console at its log level. The game writes some texts in GBK: bytes
// that are not UTF-8 are shown decoded as GBK, and bytes neither can read as \xNN escapes.
// clang-format off
EM_JS(void, solar_web_console_log, (const char* data, int size), {
    var bytes = HEAPU8.subarray(data, data + size);
    var text = null;
    var encodings = ["utf-8", "gbk"];
    for (var i = 0; i < encodings.length && text === null; i++) {
        try { text = new TextDecoder(encodings[i], { fatal: true }).decode(bytes); } catch (e) {}
    }
    if (text === null) {
        text = "";
        for (var j = 0; j < bytes.length; j++)
            text += bytes[j] < 0x80 ? String.fromCharCode(bytes[j]) : String.fromCharCode(92) + "x" + bytes[j].toString(16);
    }
    console.log(text);
});

// The page's option as a malloc'ed UTF-8 text, or null when unset.
EM_JS(char*, solar_web_option_text, (const char* name), {
    var options = Module.solarOptions || {};
    var key = UTF8ToString(name);
    if (!Object.prototype.hasOwnProperty.call(options, key)) return 0;
    var v = options[key];
    var s = v === true ? "1" : v === false ? "0" : String(v);
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});
// clang-format on

namespace engine {

namespace {

void logToConsole(std::string_view message) { solar_web_console_log(message.data(), int(message.size())); }

}  // namespace

std::string webOption(const std::string& key) {
    char* text = solar_web_option_text(key.c_str());
    if (text == nullptr) return {};
    std::string value(text);
    std::free(text);
    return value;
}

bool callPageHost(const std::string& className, const std::string& method, const std::string& signature,
                  const std::string& argument) {
    // clang-format off
    const int r = EM_ASM_INT({
        if (typeof Module.solarHost !== "function") return 0;
        try {
            Module.solarHost(UTF8ToString($0), UTF8ToString($1), UTF8ToString($2), UTF8ToString($3));
            return 1;
        } catch (e) {
            console.error("solarsystem: the page's host hook failed: " + e);
            return 2;
        }
    }, className.c_str(), method.c_str(), signature.c_str(), argument.c_str());
    // clang-format on
    if (r == 2) log("web: the page's host hook failed on %s %s", className.c_str(), method.c_str());
    return r == 1;
}

void runWeb(Application& app, WebConfig config) {
    gSession.app = &app;
    gSession.config = std::move(config);
    setLogSink(logToConsole);
    std::string dir = kWebDataDir;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // The data folder is IndexedDB's copy, loaded before the game reads it. A browser without
    // IndexedDB (some private windows, locked-down profiles) gets a folder in memory instead.
    // clang-format off
    EM_ASM({
        var dir = UTF8ToString($0);
        try { FS.mkdir(dir); } catch (e) {}
        var idb = null;
        try { idb = typeof indexedDB !== "undefined" ? indexedDB : null; } catch (e) {}
        if (!idb) {
            Module._solar_web_store_ready(4);
            return;
        }
        try {
            FS.mount(IDBFS, {}, dir);
        } catch (e) {
            console.warn("solarsystem: the data folder cannot be kept in IndexedDB: " + e);
            Module._solar_web_store_ready(1);
            return;
        }
        FS.syncfs(true, function(err) {
            if (err) console.warn("solarsystem: loading the data folder failed: " + err);
            Module._solar_web_store_ready(err ? 1 : 0);
        });
    }, dir.c_str());
    // clang-format on
    emscripten_set_main_loop(frame, 0, 0);
}

}  // namespace engine

// Called by the page's JavaScript.
extern "C" {

// 0 loaded, 1 loading failed, 4 no IndexedDB at all (both: the game starts with an empty folder
// kept for this page's life only, and the page is told once through `Module.solarStorageNotice`),
// 2 saved, 3 saving failed.
EMSCRIPTEN_KEEPALIVE void solar_web_store_ready(int status) {
    using engine::gSession;
    if (status <= 1 || status == 4) {
        if (status != 0) {
            engine::log(
                status == 1
                    ? "web: the data folder could not be loaded from IndexedDB; scores are kept until the page closes"
                    : "web: this browser has no IndexedDB; scores are kept until the page closes");
            gSession.sessionOnly = true;
            EM_ASM({
                if (Module.solarStorageNotice) Module.solarStorageNotice();
            });
        }
        gSession.storeLoaded = true;
        return;
    }
    if (status == 3) engine::log("web: the data folder could not be saved to IndexedDB");
    gSession.syncing = false;
    if (gSession.syncAgain) {
        gSession.syncAgain = false;
        engine::startSync();
    }
}

// The scene that is running (during a page turn, the incoming one) in the headless runner's dump
// format, for tests and bug reports; "null" before the game runs. The text stays valid until the
// next call.
EMSCRIPTEN_KEEPALIVE const char* solar_web_dump() {
    static std::string text;
    engine::Director* d = engine::Director::peekInstance();
    engine::Scene* scene =
        d && engine::gSession.phase == engine::WebSession::Phase::Running ? d->getTargetScene() : nullptr;
    text = scene ? engine::dumpNodeJson(scene) : "null";
    return text.c_str();
}

// The browser's back gesture: one press and release of the back key.
EMSCRIPTEN_KEEPALIVE void solar_web_back() {
    if (engine::gSession.phase != engine::WebSession::Phase::Running) return;
    engine::gSession.loop->keyPressed(engine::KeyCode::kBack);
    engine::gSession.loop->keyReleased(engine::KeyCode::kBack);
}
}
