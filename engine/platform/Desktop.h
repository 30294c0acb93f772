#pragma once
// The desktop platform (and SDL's Android activity, which is the same SDL platform on a phone's
// screen): an SDL2 window of its own, the mouse as one finger (touch 0) and a
// touchscreen's fingers, the keyboard (Escape and Backspace are the back key), real time paced to
// the director's frame interval, and the frame loop (FrameLoop) with its lifecycle: minimising
// the window is the background, restoring it the foreground, resizing changes the frame size.
// Runs after engine::boot; the loop's end shuts the engine down.
#include <functional>

#include "engine/scene/Application.h"

namespace engine {

struct DesktopRun {
    int width = 0, height = 0;  // the window's size in points; zero: the boot's frame size
    // The whole screen (a phone: SDL's activity gives its surface) instead of a resizable window.
    bool fullscreen = false;
    // When set, called before every frame with its time, to play by itself (the game's attract
    // mode); the first touch or key of a person stops it for good.
    std::function<void(double)> attract;
};

// Runs the booted engine in a window until it is closed or the director ends. Returns the process
// exit code (1 when no window could be had or the application did not launch).
int runDesktop(Application& app, DesktopRun run);

}  // namespace engine
