#pragma once
// The game run inside a host app (an Android activity, a test's JVM): the engine booted and the
// frame loop run on a thread of its own, with input and lifecycle calls from the host's threads
// queued for that thread and handled at the start of its next frame. It knows nothing of JNI: the
// engine's Android glue drives it.
//
// The view is an SDL window of the host's pixel size (SDL's dummy video driver where there is no
// display; a software surface if no window can be had) drawn every frame; the loop runs on real
// time at the director's frame interval. The loop ends when `quit` is called or when the engine
// ends itself; then the thread shuts the engine down and ends.
#include <functional>

#include "engine/boot/Boot.h"
#include "engine/scene/Application.h"

namespace engine {

struct HostedStart {
    // The boot of the game; its frame size is the host's view in pixels.
    BootConfig config;
    // Runs first on the game's thread (e.g. attach it to the VM).
    std::function<void()> threadStarted;
    // Runs on the game's thread after the boot: the game's native entry, which makes the
    // application delegate; returns it (null: the run ends at once).
    std::function<Application*()> createApp;
    // Runs last on the game's thread, after the shutdown (e.g. detach it from the VM).
    std::function<void()> threadEnding;
};

class HostedGame {
public:
    // Starts the game's thread. Once per process: false when it was started before.
    static bool start(HostedStart start);
    // Thread-safe; each is false (nothing queued) unless the game is running.
    // Touch actions: 0 down, 1 move, 2 up, 3 cancel; pixels with the origin at the top left.
    static bool touch(int action, int pointerId, float xPx, float yPx);
    // A released key in the engine's key codes (a press then a release reach the game).
    static bool key(int engineKeyCode);
    static bool pause();   // the delegate's background
    static bool resume();  // the delegate's foreground
    // Ends the loop and returns once the game's thread has ended (also when the engine ended itself
    // before). Called on the game's own thread (from a host call), it only asks the loop to end
    // after the current frame. False when there was no game thread to end (never started, or
    // quit before).
    static bool quit();
    static bool isRunning();
};

}  // namespace engine
