#include "engine/platform/SdlWindow.h"

#include <SDL.h>

#include "engine/base/Log.h"
#include "engine/platform/FrameLoop.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"

namespace engine {

bool SdlWindow::open(const char* what, const std::string& title, int w, int h, uint32_t flags) {
    close();
    // Touches are handled as fingers, with no mouse copies of them; a phone's back button comes
    // as a key (SDL's AC_BACK) instead of ending the activity.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        log("%s: SDL video is not available: %s", what, SDL_GetError());
        return false;
    }
    video_ = true;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) {
        log("%s: cannot open a window: %s", what, SDL_GetError());
        close();
        return false;
    }
    Renderer* renderer = Renderer::createForWindow(window_);
    if (!renderer) {
        log("%s: the window has no renderer", what);
        close();
        return false;
    }
    Director* d = Director::getInstance();
    d->setRenderer(renderer);
    int pw = 0, ph = 0;
    if (SDL_GetRendererOutputSize(renderer->sdl(), &pw, &ph) != 0 || pw < 1 || ph < 1) {
        pw = w;
        ph = h;
    }
    d->setFrameSize(pw, ph);
    if (GLView* view = d->getOpenGLView()) view->setFrameSize(float(pw), float(ph));
    d->setRenderEnabled(true);
    return true;
}

void SdlWindow::close() {
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
    video_ = false;
}

float SdlWindow::height() const {
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    return float(h);
}

void SdlWindow::pollEvents(FrameLoop& loop) {
    SDL_Event e;
    while (!loop.isOver() && SDL_PollEvent(&e)) loop.handleSdlEvent(e);
}

}  // namespace engine
