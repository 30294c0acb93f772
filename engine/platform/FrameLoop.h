#pragma once
// The one frame loop of the engine, shared by every way the game runs: the desktop window, the
// browser, SDL's Android activity, a Java host (NativeGame) and the headless runner.
//
// A platform is a thin adapter (PlatformAdapter): it opens its view, hands what happened since the
// last frame to the loop (input and lifecycle, through the loop's calls below or SDL events
// through handleSdlEvent), and tells the time. The loop owns everything else: launching the
// application delegate, the one mapping of view pixels to design units, the frame time (clamped),
// engine::stepFrame, the lifecycle (background and foreground, low memory, lost textures, a new
// view size, the back key, termination) and the end.
//
// The engine is booted (engine::boot) before the loop launches; FrameLoop::finish shuts it down.
// Everything runs on the thread that runs the frames.
#include <functional>
#include <map>
#include <string>

#include "engine/base/Types.h"
#include "engine/scene/Application.h"

union SDL_Event;
struct SDL_Window;

namespace engine {

class FrameLoop;

class PlatformAdapter {
public:
    virtual ~PlatformAdapter() = default;
    // Opens the view and gives the director its renderer and frame size. False when there is no
    // view (logged): the loop does not launch.
    virtual bool openView(const std::string& title) = 0;
    // After the engine's shutdown (which freed the renderer).
    virtual void closeView() {}
    // Hands what happened since the last frame to the loop.
    virtual void pollEvents(FrameLoop& loop) = 0;
    // Seconds since the previous frame (the loop clamps it to 0..0.25).
    virtual double frameTime() = 0;
    // Waits until the next frame is due; `spent` seconds went to this one. Platforms whose frames
    // are called from outside (the browser, the runner's script) do not wait.
    virtual void waitForNextFrame(const FrameLoop& loop, double spent) {
        (void)loop;
        (void)spent;
    }
    // The view's height in the units its input positions come in (window points, CSS pixels,
    // the host's pixels); zero: the director's frame height.
    virtual float inputHeight() const { return 0; }
};

// View position (origin at the top left, y down) to design units (y up), for a view `viewHeight`
// units high: scaled to the frame's pixels, then Director::frameToDesign, the one mapping every
// platform's input goes through.
Vec2 viewToDesign(float x, float y, float viewHeight);

// SDL key code to the engine's named key codes (KeyCode); -1 for keys the game ignores. Escape,
// Backspace and SDL's AC_BACK (a phone's back button) are the back key.
int sdlKeyCode(int sdlKey);

class FrameLoop {
public:
    FrameLoop(Application& app, PlatformAdapter& platform);
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // Opens the platform's view (once). False (logged) when there is none.
    bool openView();
    // Opens the view when not open yet and launches the application delegate. False (logged) when
    // there is no view or the delegate did not finish launching.
    bool launch();
    // One frame: the platform's events, its clock, engine::stepFrame. False once the loop is over
    // (a quit, termination, or the director ended); nothing runs then.
    bool frame();
    // launch, frames at the platform's pace until over, finish. 0, or 1 when it did not launch.
    int run();
    // Ends the engine (engine::shutdown: the store flushed, every singleton freed) and closes the
    // view. Safe to call twice.
    void finish();

    // Ends the loop after this frame.
    void requestQuit() { quit_ = true; }
    bool isOver() const;
    bool isLaunched() const { return launched_; }
    bool inBackground() const { return background_; }
    Application& application() { return app_; }

    // Called before every frame that runs while the director animates (the attract mode's bot).
    std::function<void(double dt)> beforeFrame;
    // Called on the first touch or key of a person after it was set, then cleared (the attract
    // mode gives way to a person).
    std::function<void()> onPersonInput;

    // Input in view units (origin top left, y down; see PlatformAdapter::inputHeight).
    void touchBegan(int id, float x, float y);
    void touchMoved(int id, float x, float y);
    void touchEnded(int id, float x, float y);
    void touchCancelled(int id);
    // Engine key codes.
    void keyPressed(int code);
    void keyReleased(int code);

    // Lifecycle. Background and foreground reach the delegate once per change.
    void enterBackground();
    void enterForeground();
    // Releases the pictures no screen needs (and the armature parses nobody took).
    void lowMemory();
    // The renderer's textures were lost (SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET): every
    // texture is uploaded again before the next draw.
    void texturesLost();
    // The view is w x h pixels now: Director::setFrameSize (clamped to its limits, logged), which
    // lays the running screen out again.
    void viewSizeChanged(int w, int h);
    // The system ends the app: the store is flushed and the loop ends.
    void terminate();

    // SDL's events: mouse (touch 0), fingers (touches 1..), keys, window and app events.
    void handleSdlEvent(const SDL_Event& e);

private:
    void personInput();
    int fingerId(long long sdlFinger, bool add);
    void windowSizeChanged(unsigned windowId, int w, int h);
    float inputHeight() const;

    Application& app_;
    PlatformAdapter& platform_;
    bool viewOpen_ = false;
    bool launched_ = false;
    bool finished_ = false;
    bool quit_ = false;
    bool background_ = false;
    bool mouseDown_ = false;
    std::map<long long, int> fingers_;  // SDL finger -> engine touch id (1..)
};

}  // namespace engine
