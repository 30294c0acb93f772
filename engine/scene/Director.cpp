#include "engine/scene/Director.h"

#include <algorithm>

#include "engine/action/ActionManager.h"
#include "engine/asset/TextureCache.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Application.h"
#include "engine/sched/Scheduler.h"
#include "engine/scene/Transition.h"

namespace engine {

namespace {
Director* gDirector = nullptr;
}  // namespace

Director* Director::getInstance() {
    if (!gDirector) gDirector = new Director();
    return gDirector;
}

Director* Director::peekInstance() { return gDirector; }

void Director::reset() {
    Director* d = gDirector;
    if (!d) return;
    delete d;
    gDirector = nullptr;
}

Director::Director() : scheduler_(new Scheduler()), actions_(new ActionManager()), dispatcher_(new EventDispatcher()) {
    // A new director starts from its own view: the picture set of a previous one does not carry over.
    TextureCache::getInstance()->setDensity(pictureDensity());
    // Input of a new size meets the layout of that size.
    dispatcher_->setBeforeInput([this] { layoutIfPending(); });
}

Director::~Director() {
    // Scenes first, while the services they unregister from still exist.
    if (TransitionScene* t = transition()) {
        RefPtr<Scene> out = t->out_, in = t->in_;
        t->out_.reset();
        t->in_.reset();
        leaveScene(out.get());
        leaveScene(in.get());
    }
    if (running_) leaveScene(running_.get());
    running_.reset();
    next_.reset();
    ReleasePool::drain();
    // Objects freed while the services go away see no director services.
    Scheduler* s = scheduler_;
    ActionManager* a = actions_;
    EventDispatcher* e = dispatcher_;
    scheduler_ = nullptr;
    actions_ = nullptr;
    dispatcher_ = nullptr;
    delete a;
    delete e;
    delete s;
    ReleasePool::drain();
    // No decode may finish into a renderer that is about to go.
    TextureCache::getInstance()->stopWorker();
    if (view_) view_->release();
    view_ = nullptr;
    if (renderer_) {
        if (Renderer::current() == renderer_) Renderer::setCurrent(nullptr);
        delete renderer_;
    }
    renderer_ = nullptr;
}

// ---- view ----

void Director::setOpenGLView(GLView* view) {
    if (view == view_) return;
    if (view) view->retain();
    if (view_) view_->release();
    view_ = view;
    // The frame is the platform's (window or software surface): the view takes its size.
    if (view_) view_->setFrameSize(frameSize_.width, frameSize_.height);
}

void Director::setFrameSize(int w, int h) {
    const int cw = std::clamp(w, kMinFrameSide, kMaxFrameSide);
    const int ch = std::clamp(h, kMinFrameSide, kMaxFrameSide);
    if (cw != w || ch != h)
        log("Director: frame size %dx%d is outside %d to %d pixels a side; using %dx%d", w, h, kMinFrameSide,
            kMaxFrameSide, cw, ch);
    frameSize_ = Size(float(cw), float(ch));
    if (view_) view_->setFrameSize(float(cw), float(ch));
    if (renderer_) renderer_->resize(cw, ch);
    updateVisibleArea();
}

void Director::layoutIfPending() {
    if (!layoutPending_ || layingOut_) return;
    layoutPending_ = false;
    // Screens built from now on read the new size; those already built lay themselves out again.
    Scene* s = running_.get();
    if (!s) return;
    layingOut_ = true;
    RefPtr<Scene> keep(s);
    s->visibleSizeChanged(visibleSize_);
    if (TransitionScene* t = transition()) {
        // The page turn's scenes are not its children.
        RefPtr<Scene> out = t->out_, in = t->in_;
        if (out) out->visibleSizeChanged(visibleSize_);
        if (in) in->visibleSizeChanged(visibleSize_);
    }
    layingOut_ = false;
}

Vec2 Director::frameToDesign(float px, float py) const {
    const float designH = designSize_.height;
    const float k = frameSize_.height > 0 ? designH / frameSize_.height : 1;
    return Vec2(visibleOrigin_.x + px * k, visibleOrigin_.y + designH - py * k);
}

void Director::setDesignResolutionSize(float w, float h, ResolutionPolicy) {
    if (w <= 0 || h <= 0) {
        log("Director: design resolution %gx%g ignored", double(w), double(h));
        return;
    }
    designSize_ = Size(w, h);
    updateVisibleArea();
}

void Director::updateVisibleArea() {
    const Size oldVisible = visibleSize_;
    const Vec2 oldOrigin = visibleOrigin_;
    // Fixed height: the design height always fills the frame; the width follows its aspect.
    visibleSize_ = Size(designSize_.height * frameSize_.width / frameSize_.height, designSize_.height);
    visibleOrigin_ = Vec2(0, 0);
    // What shows was laid out for the old area; scenes built from now on read the new one.
    if (running_ && (visibleSize_ != oldVisible || visibleOrigin_ != oldOrigin)) layoutPending_ = true;
    // Before the first screen the picture set follows the view at once; later only a new screen
    // takes another set (settleScene), so what is on screen never changes under the player.
    if (!running_ && !transition()) TextureCache::getInstance()->setDensity(pictureDensity());
}

int Director::pictureDensity() const {
    if (fixedDensity_ > 0) return fixedDensity_;
    return TextureCache::densityFor(designSize_.height > 0 ? frameSize_.height / designSize_.height : 1);
}

void Director::setPictureDensity(int density) {
    fixedDensity_ = density > 0 ? density : 0;
    if (!running_ && !transition()) TextureCache::getInstance()->setDensity(pictureDensity());
}

void Director::setRenderer(Renderer* r) {
    if (r == renderer_) return;
    Renderer* old = renderer_;
    renderer_ = r;
    Renderer::setCurrent(r);
    delete old;
}

// ---- loop ----

void Director::step(double dt) {
    if (ended_) return;
    if (!animating_) {
        // No time passes while stopped, but work handed over by other threads still runs.
        scheduler_->runMainThreadWork();
        ReleasePool::drain();
        return;
    }
    if (dt < 0) dt = 0;
    layoutIfPending();
    insideStep_ = true;
    TextureCache::getInstance()->pump();
    Clock::advance(dt);
    totalTime_ += dt;
    scheduler_->update(dt);
    actions_->update(dt);
    if (TransitionScene* t = transition()) {
        if (t->skipFirstAdvance_)
            t->skipFirstAdvance_ = false;
        else
            t->elapsed_ += dt;
        if (t->isFinished()) finishTransition();
    }
    if (renderEnabled_) drawScene();
    if (endPending_) performEnd();
    ++frames_;
    insideStep_ = false;
    ReleasePool::drain();
    if (sceneChanged_) settleScene();
}

void Director::settleScene() {
    sceneChanged_ = false;
    // The outgoing scene is freed by now (objects its end handed to the pool go in later rounds):
    // what nothing in the running scene uses can go.
    for (int round = 0; round < 8 && ReleasePool::pending() > 0; ++round) ReleasePool::drain();
    if (transition()) return;  // replaced again inside the same frame: settle after that one
    // A view whose density changed since the last screen: the new screen takes the set of the new
    // density (what it shows is loaded again from there; the rest on its next use).
    TextureCache::getInstance()->setDensity(pictureDensity());
    // The observer names what the next screens take first, so the release keeps exactly that.
    if (settledObserver_) settledObserver_(running_.get());
    TextureCache::getInstance()->releaseUnused();
}

void Director::drawScene() {
    if (!renderer_) return;
    if (!insideStep_) layoutIfPending();
    const float scale = designSize_.height > 0 ? float(renderer_->pixelHeight()) / designSize_.height : 1;
    renderer_->beginFrame();
    renderer_->setDesignMapping(scale, visibleOrigin_);
    if (running_) running_->visit(*renderer_, AffineTransform{}, 255);
    renderer_->endFrame();
}

void Director::end() {
    if (ended_) return;
    endPending_ = true;
    // Nothing steps a stopped loop: end at once (no handler can be running then).
    if (!animating_ && !insideStep_) performEnd();
}

void Director::performEnd() {
    endPending_ = false;
    if (transition()) finishTransition();
    if (running_) {
        RefPtr<Scene> s = running_;
        running_.reset();
        leaveScene(s.get());
    }
    ended_ = true;
    if (endObserver_) endObserver_();
}

// ---- scenes ----

TransitionScene* Director::transition() const { return dynamic_cast<TransitionScene*>(running_.get()); }

Scene* Director::getTargetScene() const {
    if (TransitionScene* t = transition()) return t->inScene();
    return running_.get();
}

bool Director::isInTransition() const { return transition() != nullptr; }

void Director::leaveScene(Scene* s) {
    if (!s) return;
    if (s->isRunning()) s->onExit();
    s->cleanup();
}

void Director::runWithScene(Scene* scene) {
    if (!scene) {
        log("Director::runWithScene: no scene");
        return;
    }
    if (running_) {
        log("Director::runWithScene: a scene is already running; replacing it");
        replaceScene(scene);
        return;
    }
    running_ = scene;
    scene->onEnter();
    sceneChanged_ = true;
    notifyScene("run", scene, "");
}

void Director::replaceScene(Scene* scene) {
    if (!scene) {
        log("Director::replaceScene: no scene");
        return;
    }
    if (ended_) return;
    if (!running_) {
        runWithScene(scene);
        return;
    }
    RefPtr<Scene> keep(scene);
    if (transition() && transition() != scene) finishTransition();
    if (scene == running_.get()) return;

    auto* t = dynamic_cast<TransitionScene*>(scene);
    if (t && t->inScene() && t->inScene() != running_.get()) {
        // The outgoing scene keeps running under the page until the turn ends.
        t->out_ = running_;
        t->elapsed_ = 0;
        t->skipFirstAdvance_ = insideStep_;
        notifyScene("replace", t->inScene(), t->describe());
        dispatcher_->cancelAllTouches();
        dispatcher_->setEnabled(false);
        running_ = t;
        t->onEnter();
        t->inScene()->onEnter();
        if (t->isFinished() && !insideStep_) finishTransition();
        return;
    }
    if (t) scene = t->inScene() ? t->inScene() : scene;
    if (scene == running_.get()) return;
    RefPtr<Scene> out = running_;
    notifyScene("replace", scene, "");
    leaveScene(out.get());
    running_ = scene;
    scene->onEnter();
    sceneChanged_ = true;
    // A handler of the old scene may be on the stack: free it at the end of the frame.
    out->retain();
    out->autorelease();
}

void Director::finishTransition() {
    TransitionScene* t = transition();
    if (!t) return;
    RefPtr<TransitionScene> keep(t);
    RefPtr<Scene> out = t->out_, in = t->in_;
    t->out_.reset();
    t->in_.reset();
    leaveScene(out.get());
    running_ = in;
    leaveScene(t);
    dispatcher_->setEnabled(true);
    sceneChanged_ = true;
    // Handlers of the old scene may still be on the stack: it goes at the end of this frame.
    if (out) {
        out->retain();
        out->autorelease();
    }
    keep->retain();
    keep->autorelease();
}

void Director::notifyScene(const char* how, Scene* scene, const std::string& transition) {
    if (sceneObserver_) sceneObserver_(how, scene, transition);
}

}  // namespace engine
