#pragma once
// Runs one scene at a time and the frame loop.
//
// `step(dt)` is one frame: the pictures decoded since the last frame uploaded, the scheduler (with
// the main-thread work queued by other threads), the actions, the transition, the render (unless
// rendering is off), and the drain of the release pool. Input is not part of it: the platform
// dispatches its events before the step. The desktop loop feeds it real time; tests and the
// headless runner a fixed step.
//
// Design resolution: fixed-height policy. A frame of W x H pixels shows a visible area of
// 540*W/H x 540 design units (for a design height of 540) with origin (0, 0).
#include <functional>
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/scene/Scene.h"

namespace engine {

class ActionManager;
class EventDispatcher;
class Renderer;
class Scheduler;
class GLView;
class TransitionScene;

enum class ResolutionPolicy { FixedHeight };

class Director {
public:
    static Director* getInstance();
    // The singleton if it exists, without making one (for destructors and teardown paths).
    static Director* peekInstance();
    // Destroys the singleton's state (scenes, caches it owns); tests call it between cases.
    static void reset();

    // ---- view ----
    GLView* getOpenGLView() const { return view_; }
    // Retains the view; the view takes the current frame size (the platform sets the frame).
    void setOpenGLView(GLView* view);
    // The one entry of a view size change, from every platform (window events, the browser's
    // resize and orientation change, Android's surface size, a Java host's resize, the runner's
    // `resize`): the frame becomes w x h pixels, clamped to kMinFrameSide..kMaxFrameSide a side
    // (the limits a start takes; a size outside them is logged and clamped). The view, the
    // renderer's surface, the visible size and the touch mapping (frameToDesign) follow at once.
    // When the visible size changed while a scene is shown, the running scene (and, during a page
    // turn, both of its scenes) is laid out again through Node::onVisibleSizeChanged at the start
    // of the next frame, or sooner, before the next input is delivered or the frame is drawn
    // (layoutIfPending). Several changes before then make one layout at the last size.
    void setFrameSize(int w, int h);
    static constexpr int kMinFrameSide = 1;
    static constexpr int kMaxFrameSide = 8192;
    // Runs the layout a size change left pending, now; does nothing when none is pending. Safe
    // to call at any time outside a node walk; the director calls it itself (see setFrameSize).
    void layoutIfPending();
    bool isLayoutPending() const { return layoutPending_; }
    // Frame pixels (origin at the top left, y down) to design units (y up): the touch mapping
    // of the current frame size under the fixed-height policy.
    Vec2 frameToDesign(float px, float py) const;
    Size getFrameSize() const { return frameSize_; }
    void setDesignResolutionSize(float w, float h, ResolutionPolicy policy);
    Size getDesignResolutionSize() const { return designSize_; }
    // The density of the picture set for the current view (TextureCache::densityFor of its pixels
    // a design unit). The cache takes it before the first screen and at each new screen.
    int pictureDensity() const;
    // Pins the picture set to `density` whatever the view (comparisons, reports); 0 follows the
    // view again. Taken at once before the first screen, else at the next screen.
    void setPictureDensity(int density);
    Size getVisibleSize() const { return visibleSize_; }
    Vec2 getVisibleOrigin() const { return visibleOrigin_; }
    Size getWinSize() const { return visibleSize_; }

    // ---- loop ----
    void setAnimationInterval(double seconds) { interval_ = seconds; }
    double getAnimationInterval() const { return interval_; }
    void setDisplayStats(bool on) { displayStats_ = on; }
    bool isDisplayStats() const { return displayStats_; }
    // While stopped, step() does nothing: no time passes for the game.
    void stopAnimation() { animating_ = false; }
    void startAnimation() { animating_ = true; }
    bool isAnimating() const { return animating_; }
    // Ends the scene runner: the running scene is left and released at the end of the frame;
    // `hasEnded()` turns true and the platform loop quits.
    void end();
    bool hasEnded() const { return ended_; }
    // end() was called inside or between frames and takes effect at the end of the next frame.
    bool isEndPending() const { return endPending_; }
    void step(double dt);
    // Total time stepped while animating, in seconds.
    double totalTime() const { return totalTime_; }
    unsigned frameCount() const { return frames_; }
    // Whether step() draws. The headless runner draws only for screenshots.
    void setRenderEnabled(bool on) { renderEnabled_ = on; }
    // Draws the current frame now (screenshots).
    void drawScene();

    // ---- scenes ----
    void runWithScene(Scene* scene);
    // Replaces the running scene at once, or, given a TransitionScene, through that transition.
    // The outgoing scene is left, cleaned up and handed to the release pool (freed at the end of
    // the frame unless someone else holds it). Safe from any handler inside step(); a replacement
    // during a transition first finishes the transition running.
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return running_.get(); }
    // The scene that will be running after a transition (the incoming one), else the running one.
    Scene* getTargetScene() const;
    bool isInTransition() const;

    // ---- services ----
    Scheduler* getScheduler() const { return scheduler_; }
    ActionManager* getActionManager() const { return actions_; }
    EventDispatcher* getEventDispatcher() const { return dispatcher_; }
    Renderer* getRenderer() const { return renderer_; }
    // Takes ownership.
    void setRenderer(Renderer* r);

    // Observers for traces: called when a scene is run or replaced. `how` is "run" or
    // "replace"; for a page turn `transition` is e.g. "pageturn 0.8 forwards".
    using SceneObserver = std::function<void(const char* how, Scene* scene, const std::string& transition)>;
    void setSceneObserver(SceneObserver o) { sceneObserver_ = std::move(o); }
    void notifyScene(const char* how, Scene* scene, const std::string& transition);
    // Called at the end of the frame in which a scene run or replacement (the page turn included)
    // has finished, after the outgoing scene is freed and just before the texture cache lets go
    // of what nothing uses: the place to prefetch what the next screens take (kept by the release).
    using SettledObserver = std::function<void(Scene* running)>;
    void setSceneSettledObserver(SettledObserver o) { settledObserver_ = std::move(o); }
    using EndObserver = std::function<void()>;
    void setEndObserver(EndObserver o) { endObserver_ = std::move(o); }

    // True while step() runs its frame.
    bool isInsideStep() const { return insideStep_; }

private:
    Director();
    ~Director();
    void updateVisibleArea();
    void finishTransition();
    void leaveScene(Scene* s);
    void performEnd();
    void settleScene();
    TransitionScene* transition() const;

    GLView* view_ = nullptr;
    Size frameSize_{1170, 540};
    Size designSize_{1170, 540};
    int fixedDensity_ = 0;
    Size visibleSize_{1170, 540};
    Vec2 visibleOrigin_;
    double interval_ = 1.0 / 60;
    bool displayStats_ = false;
    bool animating_ = true;
    bool ended_ = false;
    bool endPending_ = false;
    bool renderEnabled_ = true;
    bool insideStep_ = false;
    bool sceneChanged_ = false;
    bool layoutPending_ = false;
    bool layingOut_ = false;
    double totalTime_ = 0;
    unsigned frames_ = 0;
    RefPtr<Scene> running_;
    RefPtr<Scene> next_;
    Scheduler* scheduler_ = nullptr;
    ActionManager* actions_ = nullptr;
    EventDispatcher* dispatcher_ = nullptr;
    Renderer* renderer_ = nullptr;
    SceneObserver sceneObserver_;
    EndObserver endObserver_;
    SettledObserver settledObserver_;
};

}  // namespace engine
