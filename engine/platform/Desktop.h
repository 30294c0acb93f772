#pragma once
// The desktop entry: an SDL2 window, mouse and keyboard input, and the frame loop on real time.
// Runs after engine::boot (which set the design resolution); the caller shuts down afterwards.
//
// The left mouse button acts as one finger (touch id 0) in design coordinates; Escape and
// Backspace are the back key (code 6). Minimising the window sends the application to the
// background, restoring it brings it back; resizing changes the frame size. The loop ends when the
// window is closed or the director has ended. Returns the process exit code.
#include <functional>

#include "engine/scene/Application.h"

namespace engine {

// `attract`, when set, is called before every frame with that frame's time, to play by itself
// (the game's attract mode); the first mouse press or key of a person stops it for good.
int runDesktop(Application& app, int width, int height, const char* title, std::function<void(double)> attract = {});

// SDL key code to the engine's key code (Escape and Backspace: 6); -1 for keys the game ignores.
int desktopKeyCode(int sdlKey);

}  // namespace engine
