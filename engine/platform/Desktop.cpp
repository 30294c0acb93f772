#include "engine/platform/Desktop.h"

#include <SDL.h>

#include "engine/event/EventDispatcher.h"
#include "engine/platform/FrameLoop.h"
#include "engine/platform/SdlWindow.h"
#include "engine/scene/Director.h"

namespace engine {

namespace {

class DesktopAdapter : public PlatformAdapter {
public:
    DesktopAdapter(int w, int h, bool fullscreen) : w_(w), h_(h), fullscreen_(fullscreen) {}
    bool openView(const std::string& title) override {
        if (w_ < 1 || h_ < 1) {
            const Size frame = Director::getInstance()->getFrameSize();
            w_ = int(frame.width);
            h_ = int(frame.height);
        }
        last_ = SDL_GetPerformanceCounter();
        return window_.open("desktop", title, w_, h_,
                            fullscreen_ ? SDL_WINDOW_FULLSCREEN | SDL_WINDOW_ALLOW_HIGHDPI : SDL_WINDOW_RESIZABLE);
    }
    void closeView() override { window_.close(); }
    void pollEvents(FrameLoop& loop) override { SdlWindow::pollEvents(loop); }
    double frameTime() override {
        const Uint64 now = SDL_GetPerformanceCounter();
        const double dt = double(now - last_) / double(SDL_GetPerformanceFrequency());
        last_ = now;
        return dt;
    }
    // Vsync paces the loop; without it (or while stopped) keep to the frame interval.
    void waitForNextFrame(const FrameLoop& loop, double spent) override {
        Director* d = Director::getInstance();
        const double interval = d->getAnimationInterval();
        if (!d->isAnimating() || loop.inBackground())
            SDL_Delay(16);
        else if (spent < interval * 0.5)
            SDL_Delay(Uint32((interval - spent) * 1000 * 0.9));
    }
    float inputHeight() const override { return window_.height(); }

private:
    int w_, h_;
    bool fullscreen_;
    SdlWindow window_;
    Uint64 last_ = 0;
};

}  // namespace

int runDesktop(Application& app, DesktopRun run) {
    DesktopAdapter adapter(run.width, run.height, run.fullscreen);
    FrameLoop loop(app, adapter);
    if (run.attract) {
        loop.beforeFrame = std::move(run.attract);
        // A person takes over: the bot's finger goes and theirs counts from now.
        loop.onPersonInput = [&loop] {
            loop.beforeFrame = nullptr;
            Director::getInstance()->getEventDispatcher()->cancelAllTouches();
        };
    }
    return loop.run();
}

}  // namespace engine
