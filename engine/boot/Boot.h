#pragma once
// One boot for the engine's services, shared by every way the game runs: the desktop executable,
// the headless runner, the native library a phone app loads and the test fixtures.
//
// `boot` wires, in this order: the clock, the file roots, the settings store, the audio backend,
// the host (real JNI while a JavaVM is attached, else the desktop host table), the HTTP client and
// a fresh director with the game's design resolution. `shutdown` undoes all of it in reverse and
// empties the engine's caches (pictures, sprite frames, animations, fonts, armature exports), so
// that the next boot starts as a new process would; it is safe to call when nothing is booted. Both run on the thread
// that then runs the frames (the engine's main thread).
//
// Nothing here opens a window or reads input: the one frame loop (engine/platform/FrameLoop.h)
// does, through its platform's adapter (desktop window, browser, SDL's Android activity, a Java
// host, the headless runner); it calls `stepFrame` once per frame and `shutdown` at its end.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/base/Types.h"
#include "engine/net/HttpClient.h"

namespace engine {

// What the engine needs to know of the game it runs: these are the game's facts, not the engine's.
struct GameInfo {
    Size designSize;    // design resolution (fixed-height policy); zero: left to the delegate's launch
    std::string title;  // the window title where there is a window
    // The user data folder's names on the desktop (SDL_GetPrefPath's organisation and app), used
    // when no writable folder is given; empty: the current directory.
    std::string organisation, appName;
};

// A method the desktop host offers while no JavaVM is attached.
struct DesktopHostMethod {
    std::string className, name, signature;
    int result = 0;  // what an int method answers
};

struct HostConfig {
    // The desktop host's table (used only while no JavaVM is attached).
    std::vector<DesktopHostMethod> methods;
    // Desktop host: a call of this method ends the director, as a host app ending itself would.
    std::string exitMethod;
    // The host's call of the game's sound entry (the runner's "sound" command uses it).
    std::function<void(int value)> controlSound;
};

struct BootConfig {
    GameInfo game;
    std::string assetRoot;    // empty: FileUtils' default root
    std::string writableDir;  // empty: FileUtils' default writable folder
    std::string storeFile;    // empty: "<writable>/UserDefault.sqlite"
    // Null: the recording backend (no sound device).
    std::unique_ptr<AudioBackend> audio;
    HostConfig host;
    // Set: a virtual clock starting at these seconds since the epoch; unset: the system clock.
    std::optional<double> virtualClockStart;
    network::HttpOptions http;
    // Pixel size of the frame; zero: the design size.
    int frameWidth = 0, frameHeight = 0;
    // Headless runs and tests: a software surface of the frame size, drawn only on request.
    bool softwareRenderer = false;
    // The game asks a grown-up before each hand-over to the host app (promotion, more games,
    // privacy, exit). Off by default; the runner's --parental-gate, a Java host's option
    // "parentalGate" and the browser build turn it on.
    bool parentalGate = false;
};

// Boots the services; a boot while booted shuts the previous one down first.
void boot(BootConfig config);
// Tears down what `boot` wired: the HTTP client (pending completions dropped), the director with
// its scenes, the caches, the store, the audio backend, the desktop host, the virtual clock.
void shutdown();
bool isBooted();
// How many boots this process has made (the first is 1): a game's own load-once flags compare it
// to know that the caches they filled went with an earlier boot.
unsigned bootCount();
// The game facts of the current boot (empty when nothing is booted).
const GameInfo& bootedGame();
// The current boot's `parentalGate` (false when nothing is booted).
bool bootedParentalGate();

// One frame of dt seconds: the director's step and every per-frame service pump. Every frame loop
// calls this and nothing else per frame.
void stepFrame(double dt);

// Thread-safe: queues `fn` for the main thread's next frame. False (fn dropped) while nothing is
// booted, so a host calling during start-up or after the end cannot reach a dead engine.
bool postToMainThread(std::function<void()> fn);

}  // namespace engine
