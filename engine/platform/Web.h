#pragma once
// The browser entry (WebAssembly build only): the page's canvas, mouse and touch input, and the
// frame loop on the browser's animation frames, each running engine::stepFrame. The engine is
// booted by the config's `boot` and shut down when the director ends.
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
// (so a store write survives a reload within a frame of the write). A browser without IndexedDB,
// or one that refuses to load it, gets the folder in memory for the page's life, and the page is
// told once (`Module.solarStorageNotice()`, optional).
//
// A hidden page suspends the page's audio output and calls the host's sound entry with 0; shown
// again, the output resumes and the entry gets 1 (the game resumes its music if its switch is on).
// Log lines go to the console's log level, GBK texts decoded readably.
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
    // Runs once, after the writable folder is loaded and before the application launches: boots
    // the engine's services (engine::boot, which reads the stored settings). The window title and
    // design resolution come from that boot.
    std::function<void()> boot;
    // Runs after the loop ended (the director ended), before the engine shuts down.
    std::function<void()> afterEnd;
};

// Starts the loop and returns at once; the browser calls the frames from then on. `app` must
// stay alive as long as the page.
void runWeb(Application& app, WebConfig config);

// The page's setting `Module.solarOptions[key]` as text (true/false as "1"/"0"); empty when the page
// did not set it. Read at boot, for the settings a page gives its game (a parental gate, say).
std::string webOption(const std::string& key);

// Hands a call for the host app to the page: calls `Module.solarHost(className, method,
// signature, argument)` when the page defined that function (say, to open a link where a phone
// would open its store). False when the page has no such hook or the hook threw (logged).
bool callPageHost(const std::string& className, const std::string& method, const std::string& signature,
                  const std::string& argument);

}  // namespace engine
