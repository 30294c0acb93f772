#pragma once
// The game run inside a host app that is not SDL's own activity (a Java host through
// NativeGame, a test's JVM): the platform adapter of the engine's frame loop (FrameLoop) on a
// thread of its own. Input, lifecycle and size calls from the host's threads are queued for that
// thread and handed to the loop at the start of its next frame. It knows nothing of JNI: the
// engine's Java glue drives it.
//
// The view is an SDL window of the host's pixel size (SDL's dummy video driver where there is no
// display); the loop runs on real time at the director's frame interval. The loop ends when
// `quit` is called or when the engine ends itself; then the thread shuts the engine down and
// ends. A game may be started again after it ended: the engine boots afresh.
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
    // Starts the game's thread and waits until it has its window and its sound. True when the
    // game runs. False when a game is running already, or when SDL gave no window or no audio
    // (logged; the thread has shut the engine down and ended, and a later start may try again).
    static bool start(HostedStart start);
    // Thread-safe; each is false (nothing queued) unless the game is running.
    // Touch actions: 0 down, 1 move, 2 up, 3 cancel; pixels with the origin at the top left.
    static bool touch(int action, int pointerId, float xPx, float yPx);
    // A released key in the engine's key codes (a press then a release reach the game).
    static bool key(int engineKeyCode);
    static bool pause();   // the delegate's background
    static bool resume();  // the delegate's foreground
    // The host's view is w x h pixels now (the window and the director's frame size follow).
    static bool resize(int w, int h);
    // Ends the loop and returns once the game's thread has ended (also when the engine ended itself
    // before). Called on the game's own thread (from a host call), it only asks the loop to end
    // after the current frame. False when there was no game thread to end (never started, or
    // quit before).
    static bool quit();
    static bool isRunning();
    // The process is ending (the JVM's shutdown): the game is quit as by `quit`, waiting at most
    // `seconds`; a game thread that does not end by then (stuck in a host call) never runs engine
    // code again, so nothing of the engine runs on globals the exit destroys.
    static void processExiting(double seconds);
};

}  // namespace engine
