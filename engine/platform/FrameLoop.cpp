#include "engine/platform/FrameLoop.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>

#include "engine/armature/Armature.h"
#include "engine/asset/TextureCache.h"
#include "engine/base/Log.h"
#include "engine/boot/Boot.h"
#include "engine/event/Event.h"
#include "engine/event/EventDispatcher.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/store/UserDefault.h"

namespace engine {

namespace {

// A frame longer than this (a debugger stop, a tab coming back) counts as this long, so that
// nothing jumps.
constexpr double kMaxFrameTime = 0.25;

}  // namespace

Vec2 viewToDesign(float x, float y, float viewHeight) {
    // View units to the frame's pixels (a dense screen has more pixels than window points), then
    // the director's own touch mapping.
    Director* d = Director::getInstance();
    const float frameH = d->getFrameSize().height;
    const float k = viewHeight > 0 && frameH > 0 ? frameH / viewHeight : 1;
    return d->frameToDesign(x * k, y * k);
}

int sdlKeyCode(int k) {
    switch (k) {
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE:
        case SDLK_AC_BACK: return KeyCode::kBack;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KeyCode::kEnter;
        case SDLK_SPACE: return KeyCode::kSpace;
        case SDLK_LEFT: return KeyCode::kLeft;
        case SDLK_RIGHT: return KeyCode::kRight;
        case SDLK_UP: return KeyCode::kUp;
        case SDLK_DOWN: return KeyCode::kDown;
        default: break;
    }
    if (k >= SDLK_a && k <= SDLK_z) return KeyCode::kA + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return KeyCode::k0 + (k - SDLK_0);
    return -1;
}

FrameLoop::FrameLoop(Application& app, PlatformAdapter& platform) : app_(app), platform_(platform) {}

FrameLoop::~FrameLoop() { finish(); }

bool FrameLoop::openView() {
    if (viewOpen_ || finished_) return viewOpen_;
    if (!isBooted()) {
        log("FrameLoop: the engine is not booted; nothing to open");
        return false;
    }
    app_.initGLContextAttrs();
    viewOpen_ = platform_.openView(bootedGame().title);
    return viewOpen_;
}

bool FrameLoop::launch() {
    if (launched_ || finished_) return launched_;
    if (!openView()) return false;
    const std::string title = bootedGame().title;
    Director* d = Director::getInstance();
    if (!d->getOpenGLView()) {
        GLView* view = GLView::create(title);
        const Size frame = d->getFrameSize();
        view->setFrameSize(frame.width, frame.height);
        d->setOpenGLView(view);
    }
    launched_ = true;
    if (!app_.applicationDidFinishLaunching()) {
        log("FrameLoop: the application did not finish launching");
        quit_ = true;
        return false;
    }
    return true;
}

bool FrameLoop::isOver() const {
    if (!launched_ || finished_ || quit_) return true;
    Director* d = Director::peekInstance();
    return d == nullptr || d->hasEnded();
}

bool FrameLoop::frame() {
    if (isOver()) return false;
    platform_.pollEvents(*this);
    if (isOver()) return false;
    const double dt = std::clamp(platform_.frameTime(), 0.0, kMaxFrameTime);
    Director* d = Director::getInstance();
    if (beforeFrame && d->isAnimating()) beforeFrame(dt);
    stepFrame(dt);
    return !isOver();
}

int FrameLoop::run() {
    if (!launch()) {
        finish();
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point start = Clock::now();
        if (!frame()) break;
        platform_.waitForNextFrame(*this, std::chrono::duration<double>(Clock::now() - start).count());
    }
    finish();
    return 0;
}

void FrameLoop::finish() {
    if (finished_) return;
    finished_ = true;
    shutdown();
    if (viewOpen_) platform_.closeView();
    viewOpen_ = false;
    fingers_.clear();
}

void FrameLoop::personInput() {
    if (!onPersonInput) return;
    auto hook = std::move(onPersonInput);
    onPersonInput = nullptr;
    hook();
}

float FrameLoop::inputHeight() const {
    const float h = platform_.inputHeight();
    return h > 0 ? h : Director::getInstance()->getFrameSize().height;
}

void FrameLoop::touchBegan(int id, float x, float y) {
    personInput();
    Director::getInstance()->getEventDispatcher()->touchBegan(id, viewToDesign(x, y, inputHeight()));
}

void FrameLoop::touchMoved(int id, float x, float y) {
    Director::getInstance()->getEventDispatcher()->touchMoved(id, viewToDesign(x, y, inputHeight()));
}

void FrameLoop::touchEnded(int id, float x, float y) {
    Director::getInstance()->getEventDispatcher()->touchEnded(id, viewToDesign(x, y, inputHeight()));
}

void FrameLoop::touchCancelled(int id) { Director::getInstance()->getEventDispatcher()->touchCancelled(id); }

void FrameLoop::keyPressed(int code) {
    personInput();
    Director::getInstance()->getEventDispatcher()->keyPressed(code);
}

void FrameLoop::keyReleased(int code) { Director::getInstance()->getEventDispatcher()->keyReleased(code); }

void FrameLoop::enterBackground() {
    if (background_) return;
    background_ = true;
    app_.applicationDidEnterBackground();
}

void FrameLoop::enterForeground() {
    if (!background_) return;
    background_ = false;
    app_.applicationWillEnterForeground();
}

void FrameLoop::lowMemory() {
    const size_t released = TextureCache::getInstance()->releaseUnused();
    armature::ArmatureDataManager::getInstance()->dropPrefetches();
    log("FrameLoop: low memory; %zu pictures no screen needs released", released);
}

void FrameLoop::texturesLost() {
    if (Renderer* r = Director::getInstance()->getRenderer()) r->loseTextures();
}

void FrameLoop::viewSizeChanged(int w, int h) { Director::getInstance()->setFrameSize(w, h); }

void FrameLoop::terminate() {
    log("FrameLoop: the system ends the app");
    if (isBooted()) UserDefault::getInstance()->flush();
    quit_ = true;
}

void FrameLoop::windowSizeChanged(unsigned windowId, int w, int h) {
    // The event gives window points; the frame is the renderer's pixels (more on a dense screen).
    float scale = 1;
    Renderer* r = Director::getInstance()->getRenderer();
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    int ww = 0, wh = 0, pw = 0, ph = 0;
    if (window) SDL_GetWindowSize(window, &ww, &wh);
    if (r && !r->isSoftware() && r->sdl() && SDL_GetRendererOutputSize(r->sdl(), &pw, &ph) == 0 && ww > 0 && pw > 0)
        scale = float(pw) / float(ww);
    viewSizeChanged(int(float(w) * scale + 0.5f), int(float(h) * scale + 0.5f));
}

int FrameLoop::fingerId(long long sdlFinger, bool add) {
    auto it = fingers_.find(sdlFinger);
    if (it != fingers_.end()) return it->second;
    if (!add) return -1;
    int id = 1;
    for (bool taken = true; taken;) {
        taken = false;
        for (const auto& [k, v] : fingers_) taken = taken || v == id;
        if (taken) ++id;
    }
    fingers_[sdlFinger] = id;
    return id;
}

void FrameLoop::handleSdlEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: requestQuit(); break;
        case SDL_APP_TERMINATING: terminate(); break;
        case SDL_APP_LOWMEMORY: lowMemory(); break;
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND: enterBackground(); break;
        case SDL_APP_WILLENTERFOREGROUND:
        case SDL_APP_DIDENTERFOREGROUND: enterForeground(); break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: texturesLost(); break;
        case SDL_MOUSEBUTTONDOWN:
            // Touches arrive as finger events; SDL's mouse copies of them are skipped. Any button
            // is a person's hand; only the left one touches.
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            if (e.button.button != SDL_BUTTON_LEFT) {
                personInput();
                break;
            }
            mouseDown_ = true;
            touchBegan(0, float(e.button.x), float(e.button.y));
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
            touchMoved(0, float(e.motion.x), float(e.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
            mouseDown_ = false;
            touchEnded(0, float(e.button.x), float(e.button.y));
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Finger positions are 0..1 of the view.
            const float h = inputHeight();
            const Size frame = Director::getInstance()->getFrameSize();
            const float w = frame.height > 0 ? h * frame.width / frame.height : h;
            const float x = e.tfinger.x * w, y = e.tfinger.y * h;
            const int id = fingerId(static_cast<long long>(e.tfinger.fingerId), e.type == SDL_FINGERDOWN);
            if (id < 0) break;
            if (e.type == SDL_FINGERDOWN) {
                touchBegan(id, x, y);
            } else if (e.type == SDL_FINGERMOTION) {
                touchMoved(id, x, y);
            } else {
                fingers_.erase(static_cast<long long>(e.tfinger.fingerId));
                touchEnded(id, x, y);
            }
            break;
        }
        case SDL_KEYDOWN:
            if (!e.key.repeat) {
                const int k = sdlKeyCode(e.key.keysym.sym);
                if (k >= 0)
                    keyPressed(k);
                else
                    personInput();
            }
            break;
        case SDL_KEYUP: {
            const int k = sdlKeyCode(e.key.keysym.sym);
            if (k >= 0) keyReleased(k);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED: enterBackground(); break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN: enterForeground(); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                    windowSizeChanged(e.window.windowID, e.window.data1, e.window.data2);
                    break;
                default: break;
            }
            break;
        default: break;
    }
}

}  // namespace engine
