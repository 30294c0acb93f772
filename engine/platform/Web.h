#pragma once
// The browser entry (WebAssembly build only): the page's canvas, mouse and touch input, and the
// frame loop on the browser's animation frames.
//
// The page owns the canvas element "#canvas" and its CSS size; the backing store follows that
// size times the device pixel ratio, and the director's frame size follows the backing store.
// Each animation frame runs Director::step with the real time since the previous frame (at most
// 0.25 s, so a tab coming back does not jump). The left mouse button is touch id 0, each finger a
// touch id from 1 up; Escape, Backspace and the browser's back gesture are the back key (code 6).
// A hidden tab is the background, a visible one the foreground.
//
// Writable files live in kWebDataDir, a folder kept in the browser's IndexedDB: it is loaded
// before the application launches, and written back after every frame that changed a file in it
// (so a store write survives a reload within a frame of the write).
//
// The page talks to the game through `Module`: `Module.solarFirstFrame()` (optional) is called
// after the first frame is drawn; `Module.solarEnded()` (optional) when the director has ended.
// The game exports `_solar_web_back()` (the back gesture) and `_solar_web_dump()` (the scene as
// the headless runner's dump JSON, for tests and bug reports).
#include <functional>
#include <string>

#include "engine/scene/Application.h"

namespace engine {

inline constexpr const char* kWebDataDir = "/data/";

struct WebConfig {
    std::string title = "Solar System";
    int designWidth = 1170, designHeight = 540;
    // Runs once, after the writable folder is loaded and before the application launches: the
    // place to wire the services that read stored files.
    std::function<void()> beforeLaunch;
    // Runs after the loop ended (the director ended), before the director is reset.
    std::function<void()> afterEnd;
};

// Starts the loop and returns at once; the browser calls the frames from then on. `app` must
// stay alive as long as the page.
void runWeb(Application& app, WebConfig config);

// Hands a call for the host app to the page: calls `Module.solarHost(className, method,
// signature, argument)` when the page defined that function (say, to open a link where a phone
// would open its store). False when the page has no such hook or the hook threw (logged).
bool callPageHost(const std::string& className, const std::string& method, const std::string& signature,
                  const std::string& argument);

}  // namespace engine
