#include "engine/platform/Web.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "engine/base/Log.h"
#include "engine/boot/Boot.h"
#include "engine/event/Event.h"
#include "engine/event/EventDispatcher.h"
#include "engine/platform/Desktop.h"
#include "engine/platform/FolderWatch.h"
#include "engine/platform/Headless.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"

namespace engine {

namespace {

// The one page session: the browser calls back into it, so it lives for the page's life.
struct WebSession {
    Application* app = nullptr;
    WebConfig config;
    enum class Phase { LoadingStore, Running, Ended } phase = Phase::LoadingStore;
    bool storeLoaded = false;
    SDL_Window* window = nullptr;
    Renderer* renderer = nullptr;
    double last = 0;  // ms, emscripten_get_now
    bool drewFirstFrame = false;
    bool hidden = false;
    bool mouseDown = false;
    std::map<SDL_FingerID, int> fingers;  // browser touch -> engine touch id (1..)
    FolderWatch data{kWebDataDir};
    bool syncing = false;   // a write-back to IndexedDB is running
    bool syncAgain = false;  // files changed while it ran
    // The browser keeps no IndexedDB for this page (none at all, or it refused to load): the
    // folder lives in memory for the page's life and nothing is written back.
    bool sessionOnly = false;
};

WebSession gSession;

// Window coordinates (CSS pixels, y down) to design units (y up) under the fixed-height mapping.
Vec2 toDesign(float x, float y) {
    int w = 0, h = 0;
    SDL_GetWindowSize(gSession.window, &w, &h);
    Director* d = Director::getInstance();
    const float designH = d->getDesignResolutionSize().height;
    const float k = h > 0 ? designH / float(h) : 1;
    const Vec2 o = d->getVisibleOrigin();
    return Vec2(o.x + x * k, o.y + designH - y * k);
}

void updateFrameSize() {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(gSession.renderer->sdl(), &w, &h) == 0 && w > 0 && h > 0)
        Director::getInstance()->setFrameSize(w, h);
}

int fingerId(SDL_FingerID f, bool add) {
    auto it = gSession.fingers.find(f);
    if (it != gSession.fingers.end()) return it->second;
    if (!add) return -1;
    int id = 1;
    for (bool taken = true; taken; ++id) {
        taken = false;
        for (const auto& [k, v] : gSession.fingers) taken = taken || v == id;
        if (!taken) break;
    }
    gSession.fingers[f] = id;
    return id;
}

void handle(const SDL_Event& e) {
    EventDispatcher* input = Director::getInstance()->getEventDispatcher();
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // Touches arrive as finger events; SDL's mouse copies of them are skipped.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            gSession.mouseDown = true;
            input->touchBegan(0, toDesign(float(e.button.x), float(e.button.y)));
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID || !gSession.mouseDown) break;
            input->touchMoved(0, toDesign(float(e.motion.x), float(e.motion.y)));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !gSession.mouseDown) break;
            gSession.mouseDown = false;
            input->touchEnded(0, toDesign(float(e.button.x), float(e.button.y)));
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            int w = 0, h = 0;
            SDL_GetWindowSize(gSession.window, &w, &h);
            const Vec2 p = toDesign(e.tfinger.x * float(w), e.tfinger.y * float(h));
            const int id = fingerId(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
            if (id < 0) break;
            if (e.type == SDL_FINGERDOWN) {
                input->touchBegan(id, p);
            } else if (e.type == SDL_FINGERMOTION) {
                input->touchMoved(id, p);
            } else {
                gSession.fingers.erase(e.tfinger.fingerId);
                input->touchEnded(id, p);
            }
            break;
        }
        case SDL_KEYDOWN:
            if (!e.key.repeat) {
                const int k = desktopKeyCode(e.key.keysym.sym);
                if (k >= 0) input->keyPressed(k);
            }
            break;
        case SDL_KEYUP: {
            const int k = desktopKeyCode(e.key.keysym.sym);
            if (k >= 0) input->keyReleased(k);
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
                updateFrameSize();
            break;
        default: break;
    }
}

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
    const HostConfig& host = bootedHost();
    if (host.controlSound) host.controlSound(pause ? 0 : 1);
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    if (gSession.phase != WebSession::Phase::Running) return EM_FALSE;
    if (e->hidden && !gSession.hidden) {
        gSession.hidden = true;
        pauseAllSound(true);
        gSession.app->applicationDidEnterBackground();
        syncData();
    } else if (!e->hidden && gSession.hidden) {
        gSession.hidden = false;
        gSession.last = emscripten_get_now();
        gSession.app->applicationWillEnterForeground();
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
    const std::string title = bootedGame().title;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        log("web: SDL_Init failed: %s", SDL_GetError());
        return false;
    }
    // Touches are handled as fingers; no mouse copies of them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    s.app->initGLContextAttrs();
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size("#canvas", &cssW, &cssH);
    const int w = std::max(1, int(cssW)), h = std::max(1, int(cssH));
    s.window = SDL_CreateWindow(title.c_str(), 0, 0, w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!s.window) {
        log("web: cannot make the canvas window: %s", SDL_GetError());
        return false;
    }
    s.renderer = Renderer::createForWindow(s.window);
    if (!s.renderer) return false;
    Director* director = Director::getInstance();
    director->setRenderer(s.renderer);
    if (!director->getOpenGLView()) director->setOpenGLView(GLView::create(title));
    updateFrameSize();
    director->setRenderEnabled(true);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, onVisibility);
    if (!s.app->applicationDidFinishLaunching()) {
        log("web: the application did not finish launching");
        return false;
    }
    s.last = emscripten_get_now();
    return true;
}

void finish() {
    WebSession& s = gSession;
    s.phase = WebSession::Phase::Ended;
    emscripten_cancel_main_loop();
    if (s.config.afterEnd) s.config.afterEnd();
    engine::shutdown();
    syncData();  // what the shutdown wrote, too
    if (s.window) SDL_DestroyWindow(s.window);
    s.window = nullptr;
    s.renderer = nullptr;
    EM_ASM({ if (Module.solarEnded) Module.solarEnded(); });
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
    Director* director = Director::getInstance();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    const double now = emscripten_get_now();
    const double dt = std::clamp((now - s.last) / 1000.0, 0.0, 0.25);
    s.last = now;
    stepFrame(dt);
    if (!s.drewFirstFrame) {
        s.drewFirstFrame = true;
        EM_ASM({ if (Module.solarFirstFrame) Module.solarFirstFrame(); });
    }
    syncData();
    if (director->hasEnded()) finish();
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
            engine::log(status == 1 ? "web: the data folder could not be loaded from IndexedDB; scores are kept until the page closes"
                                    : "web: this browser has no IndexedDB; scores are kept until the page closes");
            gSession.sessionOnly = true;
            EM_ASM({ if (Module.solarStorageNotice) Module.solarStorageNotice(); });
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
    engine::Scene* scene = d && engine::gSession.phase == engine::WebSession::Phase::Running ? d->getTargetScene() : nullptr;
    text = scene ? engine::dumpNodeJson(scene) : "null";
    return text.c_str();
}

// The browser's back gesture: one press and release of the back key.
EMSCRIPTEN_KEEPALIVE void solar_web_back() {
    if (engine::gSession.phase != engine::WebSession::Phase::Running) return;
    engine::EventDispatcher* input = engine::Director::getInstance()->getEventDispatcher();
    input->keyPressed(engine::KeyCode::kBack);
    input->keyReleased(engine::KeyCode::kBack);
}

}
