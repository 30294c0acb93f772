#pragma once
// The view of every platform that draws into an SDL window (the desktop, the browser's canvas,
// SDL's Android activity, a Java host): SDL's video started, the window, its renderer given to the
// director with the frame size, and SDL's events handed to the frame loop.
#include <cstdint>
#include <string>

struct SDL_Window;

namespace engine {

class FrameLoop;

class SdlWindow {
public:
    SdlWindow() = default;
    ~SdlWindow() { close(); }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Starts SDL's video, opens a window of w x h points with SDL window `flags`, makes its
    // renderer and gives it to the director with the frame size (the renderer's pixels); drawing
    // on. False (logged, `what` naming the platform) when SDL gives no window or renderer.
    bool open(const char* what, const std::string& title, int w, int h, uint32_t flags);
    // After the engine's shutdown (which freed the renderer): the window goes and SDL's video stops.
    void close();
    SDL_Window* window() const { return window_; }
    // The window's height in points: the unit of SDL's mouse positions.
    float height() const;
    // Every SDL event waiting, to the loop.
    static void pollEvents(FrameLoop& loop);

private:
    SDL_Window* window_ = nullptr;
    bool video_ = false;
};

}  // namespace engine
