#pragma once
// The application delegate: what the engine calls at launch and when the app goes to the
// background and comes back. One instance per process, made by the native entry (Android) or by
// main (desktop, headless runner); it lives until the process ends.
#include "engine/scene/Application.h"

class AppDelegate : public engine::Application {
public:
    AppDelegate() = default;
    ~AppDelegate() override;

    // Red, green, blue, alpha 8 bits; depth 24; stencil 8.
    void initGLContextAttrs() override;
    // Makes a GL view titled "My Game" when there is none, sets the 1170 x 540 fixed-height design
    // resolution, hides the frame statistics, sets the 1/60 s frame interval and runs the home
    // scene. Always true.
    bool applicationDidFinishLaunching() override;
    // Stops the frame loop; audio is left alone (the host pauses it through ControlSound).
    void applicationDidEnterBackground() override;
    // Restarts the frame loop.
    void applicationWillEnterForeground() override;
};
