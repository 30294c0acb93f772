/*
 * Runs an application in an SDL window from set-up to teardown. Each pass of the loop drains SDL's
 * event queue into touches, key presses and background or foreground calls, then steps one frame
 * with the measured time and sleeps off part of what remains. Mouse positions go through the
 * director's design resolution, so the director must have that before the first click. A failed
 * launch skips the loop but still takes the common teardown.
 */
#include "engine/platform/Desktop.h"

#include <SDL.h>

#include <algorithm>

#include "engine/platform/Memory.h"
#include "engine/base/Log.h"
#include "engine/boot/Boot.h"
#include "engine/event/EventDispatcher.h"
#include "engine/net/HttpClient.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"

namespace engine {

// Letters and digits rely on SDL's codes for a-z and 0-9 being consecutive: SDLK_c gives 124 + 2 =
// 126, SDLK_7 gives 76 + 7 = 83. Callers must test for -1 before passing the result on.
int desktopKeyCode(int k) {
    switch (k) {
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE:
        case SDLK_AC_BACK: return KeyCode::kBack;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KeyCode::kEnter;
        case SDLK_SPACE: return KeyCode::kSpace;
        case SDLK_LEFT: return 26;
        case SDLK_RIGHT: return 27;
        case SDLK_UP: return 28;
        case SDLK_DOWN: return 29;
        default: break;
    }
    if (k >= SDLK_a && k <= SDLK_z) return 124 + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return 76 + (k - SDLK_0);
    return -1;
}

namespace {

// Window coordinates (y down) to design units (y up) under the fixed-height mapping.
Vec2 toDesign(SDL_Window* window, int x, int y) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    Director* d = Director::getInstance();
    const float designH = d->getDesignResolutionSize().height;
    // Mouse events come in window coordinates, so the scale uses the window's size, not the
    // renderer's output size. With a design height of 640 in a window 1280 high, k is 0.5: y = 0
    // lands at o.y + 640 and y = 1280 at o.y. A zero height falls back to 1 to avoid dividing by
    // zero.
    const float k = h > 0 ? designH / float(h) : 1;
    const Vec2 o = d->getVisibleOrigin();
    return Vec2(o.x + float(x) * k, o.y + designH - float(y) * k);
}

void updateFrameSize(SDL_Renderer* r) {
    int w = 0, h = 0;
    // A failed query or an empty output keeps the previous frame size.
    if (SDL_GetRendererOutputSize(r, &w, &h) == 0 && w > 0 && h > 0) Director::getInstance()->setFrameSize(w, h);
}

}  // namespace

int runDesktop(Application& app, int width, int height, const char* title, std::function<void(double)> attract) {
    platform::tuneAllocator();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        log("desktop: SDL_Init failed: %s", SDL_GetError());
        return 1;
    }
    // SDL applies GL attributes when a window is created, so any set here must come before that.
    app.initGLContextAttrs();
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_RESIZABLE);
    if (!window) {
        log("desktop: cannot open a window: %s", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    Renderer* renderer = Renderer::createForWindow(window);
    if (!renderer) {
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    Director* director = Director::getInstance();
    director->setRenderer(renderer);
    if (!director->getOpenGLView()) director->setOpenGLView(GLView::create(title));
    // Set before launching, so the application can already lay itself out for the real output
    // size.
    updateFrameSize(renderer->sdl());
    director->setRenderEnabled(true);

    int code = 0;
    if (!app.applicationDidFinishLaunching()) {
        log("desktop: the application did not finish launching");
        code = 1;
    }
    bool quit = code != 0;
    bool minimised = false;
    bool mouseDown = false;
    // Read after launching, so loading time does not count towards the first frame.
    Uint64 last = SDL_GetPerformanceCounter();
    const double freq = double(SDL_GetPerformanceFrequency());
    while (!quit && !director->hasEnded()) {
        EventDispatcher* input = director->getEventDispatcher();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT: quit = true; break;
                case SDL_MOUSEBUTTONDOWN:
                    if (attract) {
                        // A person takes over: the bot's finger goes and theirs counts from now.
                        attract = nullptr;
                        input->cancelAllTouches();
                    }
                    if (e.button.button == SDL_BUTTON_LEFT) {
                        mouseDown = true;
                        input->touchBegan(0, toDesign(window, e.button.x, e.button.y));
                    }
                    break;
                case SDL_MOUSEMOTION:
                    // Moves count only between a left press and its release, as a finger has no
                    // hover.
                    if (mouseDown) input->touchMoved(0, toDesign(window, e.motion.x, e.motion.y));
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT && mouseDown) {
                        mouseDown = false;
                        input->touchEnded(0, toDesign(window, e.button.x, e.button.y));
                    }
                    break;
                case SDL_KEYDOWN:
                    // Even a key that maps to -1 ends the attract mode.
                    if (attract) {
                        attract = nullptr;
                        input->cancelAllTouches();
                    }
                    // A held key makes SDL repeat the key-down event; only the first one is passed
                    // on.
                    if (!e.key.repeat) {
                        int k = desktopKeyCode(e.key.keysym.sym);
                        if (k >= 0) input->keyPressed(k);
                    }
                    break;
                case SDL_KEYUP: {
                    int k = desktopKeyCode(e.key.keysym.sym);
                    if (k >= 0) input->keyReleased(k);
                    break;
                }
                case SDL_WINDOWEVENT:
                    // The flag pairs the two calls: SDL also sends SHOWN and RESTORED without a
                    // minimise before them, and those must not bring the application to the
                    // foreground.
                    if (e.window.event == SDL_WINDOWEVENT_MINIMIZED && !minimised) {
                        minimised = true;
                        app.applicationDidEnterBackground();
                    } else if ((e.window.event == SDL_WINDOWEVENT_RESTORED ||
                                e.window.event == SDL_WINDOWEVENT_SHOWN) && minimised) {
                        minimised = false;
                        app.applicationWillEnterForeground();
                    } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        updateFrameSize(renderer->sdl());
                    }
                    break;
                default: break;
            }
            if (quit) break;
        }
        if (quit) break;
        const Uint64 now = SDL_GetPerformanceCounter();
        double dt = double(now - last) / freq;
        last = now;
        // A stall of 3 s steps the game by 0.25 s only; the rest is dropped, since `last` has
        // already moved on.
        dt = std::clamp(dt, 0.0, 0.25);
        if (attract && director->isAnimating()) attract(dt);
        stepFrame(dt);
        // Vsync paces the loop; without it (or while stopped) keep to the frame interval.
        const double spent = double(SDL_GetPerformanceCounter() - now) / freq;
        const double interval = director->getAnimationInterval();
        if (!director->isAnimating() || minimised) {
            // Events are still polled about 60 times a second, so a restore or a close is noticed.
            SDL_Delay(16);
        } else if (spent < interval * 0.5) {
            // Sleeps 90% of the remainder, because SDL_Delay may overshoot: with an interval of
            // 16.7 ms and 2 ms spent, 14.7 * 0.9 gives 13 ms.
            SDL_Delay(Uint32((interval - spent) * 1000 * 0.9));
        }
    }
    network::HttpClient::destroyInstance();
    // The window and SDL stay alive until the director is reset, as its renderer was made for that
    // window.
    Director::reset();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}

}  // namespace engine
