// Director: visible size, running and replacing scenes, the page turn's timing and lifetimes,
// input during the turn, stopping the loop, ending, and handlers that replace the scene.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/Clock.h"
#include "engine/event/EventDispatcher.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Application.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"
#include "engine/sched/Scheduler.h"

using namespace engine;

namespace {

// A scene that reports its destruction.
class WatchedScene : public Scene {
public:
    // The scene is handed out autoreleased, so the caller owns no reference and the scene lives on
    // only if something such as the director retains it. That lets the tests watch when the engine
    // itself lets go.
    static WatchedScene* create(bool* freed) {
        auto* s = new WatchedScene();
        s->freed_ = freed;
        s->autorelease();
        return s;
    }
    ~WatchedScene() override {
        if (freed_) *freed_ = true;
    }
    int enters = 0, exits = 0;
    void onEnter() override {
        // The base class call does the real entering; the counter comes on top, so a scene entered
        // twice by mistake shows as 2.
        Scene::onEnter();
        ++enters;
    }
    void onExit() override {
        Scene::onExit();
        ++exits;
    }

private:
    bool* freed_ = nullptr;
};

// One call of the scene observer. The scene pointer is not retained, so it is good for comparing
// addresses, not for reading a scene that may be gone.
struct SceneEvent {
    std::string how, transition;
    Scene* scene;
};

class DirectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        bootHeadless();
        director = Director::getInstance();
        // The lambda writes into this fixture, so the director has to be reset before the fixture
        // is destroyed; TearDown does that. The text arguments are copied into strings.
        director->setSceneObserver([this](const char* how, Scene* s, const std::string& t) {
            events.push_back({how, t, s});
        });
    }
    void TearDown() override { Director::reset(); }
    Director* director = nullptr;
    std::vector<SceneEvent> events;
};

TEST(DirectorVisibleSize, FixedHeightFollowsTheFrameAspect) {
    struct Case {
        // The visible height stays 540 and the width follows as 540 * w / h: 1024x768 gives 720,
        // and 1080x1080 gives 540.
        int w, h;
        float visibleWidth;
    } cases[] = {{1170, 540, 1170}, {720, 540, 720}, {1024, 768, 720}, {2340, 1080, 1170}, {1080, 1080, 540}};
    for (const Case& c : cases) {
        bootHeadless(c.w, c.h);
        Director* d = Director::getInstance();
        EXPECT_FLOAT_EQ(d->getVisibleSize().width, c.visibleWidth) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(d->getVisibleSize().height, 540);
        EXPECT_EQ(d->getVisibleOrigin(), Vec2(0, 0));
        EXPECT_EQ(d->getFrameSize(), Size(float(c.w), float(c.h)));
    }
    // A view made by the game at launch keeps the platform's frame.
    Director* d = Director::getInstance();
    // The last boot in the loop was 1080x1080, and the new view has to report that same frame.
    d->setOpenGLView(GLView::create("My Game"));
    EXPECT_EQ(d->getFrameSize(), Size(1080, 1080));
    EXPECT_EQ(d->getOpenGLView()->getFrameSize(), Size(1080, 1080));
    EXPECT_EQ(d->getOpenGLView()->title(), "My Game");
    // A later frame size (a resized window) changes the visible area.
    d->setFrameSize(1000, 500);
    EXPECT_FLOAT_EQ(d->getVisibleSize().width, 1080);
    EXPECT_EQ(d->getOpenGLView()->getFrameSize(), Size(1000, 500));
    EXPECT_EQ(d->getRenderer()->pixelWidth(), 1000);
    // This test does not use the fixture, so it has to reset the director itself.
    Director::reset();
}

TEST_F(DirectorTest, RunWithSceneEntersItAndTellsTheObserver) {
    bool freed = false;
    WatchedScene* s = WatchedScene::create(&freed);
    director->runWithScene(s);
    EXPECT_EQ(director->getRunningScene(), s);
    EXPECT_TRUE(s->isRunning());
    // ASSERT, not EXPECT, because the lines below index into the vector.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].how, "run");
    EXPECT_EQ(events[0].scene, s);
    EXPECT_EQ(events[0].transition, "");
    stepFrames(2);
    EXPECT_FALSE(freed);
    // The reset is made here, ahead of TearDown, so that the flag can still be checked.
    Director::reset();
    EXPECT_TRUE(freed);
}

TEST_F(DirectorTest, PlainReplaceLeavesAndFreesTheOldScene) {
    bool oldFreed = false;
    WatchedScene* a = WatchedScene::create(&oldFreed);
    director->runWithScene(a);
    stepFrames(1);
    Scene* b = Scene::create();
    director->replaceScene(b);
    EXPECT_EQ(director->getRunningScene(), b);
    // The old scene has left but must still be alive here, as its counter is read through the raw
    // pointer. After the next frame it is gone.
    EXPECT_EQ(a->exits, 1);
    EXPECT_FALSE(director->isInTransition());
    stepFrames(1);
    EXPECT_TRUE(oldFreed);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].how, "replace");
    EXPECT_EQ(events[1].scene, b);
}

TEST_F(DirectorTest, PageTurnTimingAndSceneLifetimes) {
    for (bool backwards : {false, true}) {
        // Each direction gets a fresh engine. The observer belongs to the director that was reset,
        // so it is set again below.
        bootHeadless();
        director = Director::getInstance();
        events.clear();
        director->setSceneObserver([this](const char* how, Scene* s, const std::string& t) {
            events.push_back({how, t, s});
        });
        bool outFreed = false, inFreed = false;
        WatchedScene* out = WatchedScene::create(&outFreed);
        director->runWithScene(out);
        stepFrames(5);
        WatchedScene* in = WatchedScene::create(&inFreed);
        director->replaceScene(TransitionPageTurn::create(0.8f, in, backwards));
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].how, "replace");
        // The observer is told of the scene being turned to, not of the transition object that was
        // passed to replaceScene.
        EXPECT_EQ(events[1].scene, in);
        EXPECT_EQ(events[1].transition, backwards ? "pageturn 0.8 backwards" : "pageturn 0.8 forwards");
        // The incoming scene is entered at once; the outgoing one runs on under the page.
        EXPECT_TRUE(in->isRunning());
        EXPECT_TRUE(out->isRunning());
        EXPECT_TRUE(director->isInTransition());
        EXPECT_EQ(director->getTargetScene(), in);
        EXPECT_FALSE(director->getEventDispatcher()->isEnabled());

        // 0.8 s at 60 frames a second is 48 frames, so after 47 the turn must still be on and the
        // outgoing scene alive.
        stepFrames(47);
        EXPECT_FALSE(outFreed) << "freed early";
        EXPECT_TRUE(director->isInTransition());
        EXPECT_FALSE(director->getEventDispatcher()->isEnabled());
        stepFrames(1);  // 48 frames: 0.8 s
        EXPECT_TRUE(outFreed);
        EXPECT_FALSE(director->isInTransition());
        EXPECT_EQ(director->getRunningScene(), in);
        EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
        // The scene was entered when the turn began; becoming the running scene at the end must
        // not enter it again or make it leave in between.
        EXPECT_EQ(in->enters, 1);
        EXPECT_EQ(in->exits, 0);
        EXPECT_FALSE(inFreed);
        // Resetting inside the loop destroys the scene while inFreed is still in scope.
        Director::reset();
        EXPECT_TRUE(inFreed);
    }
}

TEST_F(DirectorTest, InputIsOffDuringTheTurn) {
    director->runWithScene(Scene::create());
    Scene* in = Scene::create();
    Layer* layer = Layer::create();
    in->addChild(layer);
    int began = 0;
    auto* l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [&](Touch*, Event*) {
        ++began;
        return true;
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, layer);
    director->replaceScene(TransitionPageTurn::create(0.8f, in, false));
    stepFrames(10);
    director->getEventDispatcher()->touchBegan(0, Vec2(10, 10));
    director->getEventDispatcher()->touchEnded(0, Vec2(10, 10));
    EXPECT_EQ(began, 0);
    stepFrames(38);
    director->getEventDispatcher()->touchBegan(0, Vec2(10, 10));
    director->getEventDispatcher()->touchEnded(0, Vec2(10, 10));
    EXPECT_EQ(began, 1);
}

TEST_F(DirectorTest, ReplacingDuringATurnFinishesItFirst) {
    bool aFreed = false, bFreed = false, cFreed = false;
    WatchedScene* a = WatchedScene::create(&aFreed);
    WatchedScene* b = WatchedScene::create(&bFreed);
    director->runWithScene(a);
    director->replaceScene(TransitionPageTurn::create(0.8f, b, false));
    stepFrames(10);
    WatchedScene* c = WatchedScene::create(&cFreed);
    director->replaceScene(TransitionPageTurn::create(0.8f, c, true));
    stepFrames(1);
    EXPECT_TRUE(aFreed);
    EXPECT_FALSE(bFreed);
    EXPECT_EQ(director->getTargetScene(), c);
    EXPECT_EQ(b->enters, 1);
    stepFrames(47);
    EXPECT_TRUE(bFreed);
    EXPECT_EQ(director->getRunningScene(), c);
    EXPECT_FALSE(cFreed);
    EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
    // The running scene goes while the flag it writes to still exists.
    Director::reset();
    EXPECT_TRUE(cFreed);
}

TEST_F(DirectorTest, HandlersMayReplaceTheSceneTheyBelongTo) {
    bool firstFreed = false;
    WatchedScene* first = WatchedScene::create(&firstFreed);
    director->runWithScene(first);
    Node* node = Node::create();
    first->addChild(node);
    // A scheduled callback replaces the scene at once, then touches its own node.
    node->scheduleOnce(
        [node, this](float) {
            director->replaceScene(Scene::create());
            node->setPosition(1, 2);
        },
        0.05f, "leave");
    stepFrames(4);
    EXPECT_TRUE(firstFreed);

    // An action's CallFunc replaces it through a page turn.
    bool secondFreed = false;
    WatchedScene* second = WatchedScene::create(&secondFreed);
    director->replaceScene(second);
    Node* actor = Node::create();
    second->addChild(actor);
    actor->runAction(Sequence::create(
        {DelayTime::create(0.1f),
         CallFunc::create([this] { director->replaceScene(TransitionPageTurn::create(0.8f, Scene::create(), false)); }),
         MoveBy::create(0.5f, Vec2(10, 0))}));
    stepFrames(7);
    EXPECT_TRUE(director->isInTransition());
    stepFrames(60);
    EXPECT_TRUE(secondFreed);
    EXPECT_FALSE(director->isInTransition());
}

TEST_F(DirectorTest, ATouchHandlerMayReplaceItsScene) {
    bool oldFreed = false;
    WatchedScene* old = WatchedScene::create(&oldFreed);
    director->runWithScene(old);
    Layer* layer = Layer::create();
    old->addChild(layer);
    auto* l = EventListenerTouchOneByOne::create();
    // Returning true claims the touch, which is what brings its end to onTouchEnded.
    l->onTouchBegan = [](Touch*, Event*) { return true; };
    l->onTouchEnded = [layer, this](Touch*, Event*) {
        director->replaceScene(TransitionPageTurn::create(0.8f, Scene::create(), true));
        layer->setPosition(3, 4);  // still alive while its handler runs
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, layer);
    stepFrames(1);
    director->getEventDispatcher()->touchBegan(0, Vec2(5, 5));
    director->getEventDispatcher()->touchEnded(0, Vec2(5, 5));
    EXPECT_TRUE(director->isInTransition());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].transition, "pageturn 0.8 backwards");
    // The touch came between frames, so the turn takes the plain 48 frames from here.
    stepFrames(48);
    EXPECT_TRUE(oldFreed);
    EXPECT_FALSE(director->isInTransition());
}

TEST_F(DirectorTest, ATurnStartedInsideAFrameCountsFromTheNext) {
    director->runWithScene(Scene::create());
    Node* n = Node::create();
    director->getRunningScene()->addChild(n);
    bool outFreed = false;
    WatchedScene* target = WatchedScene::create(&outFreed);
    n->scheduleOnce([this, target](float) { director->replaceScene(TransitionPageTurn::create(0.8f, target, false)); },
                    0, "go");
    stepFrames(1);  // started during this frame
    ASSERT_TRUE(director->isInTransition());
    stepFrames(47);
    EXPECT_TRUE(director->isInTransition());
    stepFrames(1);
    EXPECT_FALSE(director->isInTransition());
    EXPECT_EQ(director->getRunningScene(), target);
    // The running scene goes while the flag it writes to still exists.
    EXPECT_FALSE(outFreed);
    Director::reset();
    EXPECT_TRUE(outFreed);
}

TEST_F(DirectorTest, StoppedLoopPassesNoTime) {
    // A virtual clock starting at 1000 shows whether game time moves it.
    Clock::setVirtual(1000);
    director->runWithScene(Scene::create());
    Node* n = Node::create();
    director->getRunningScene()->addChild(n);
    int ticks = 0;
    n->schedule([&](float) { ++ticks; }, 0, "t");
    n->runAction(MoveBy::create(1, Vec2(60, 0)));
    stepFrames(30);
    EXPECT_DOUBLE_EQ(director->totalTime(), 0.5);
    EXPECT_EQ(director->frameCount(), 30u);
    director->stopAnimation();
    EXPECT_FALSE(director->isAnimating());
    // Ten seconds' worth of frames while stopped: no tick, movement, frame count or clock change
    // may come of them.
    stepFrames(600);
    EXPECT_EQ(ticks, 30);
    EXPECT_NEAR(n->getPositionX(), 30, 1e-3);
    EXPECT_EQ(director->frameCount(), 30u);
    EXPECT_DOUBLE_EQ(director->totalTime(), 0.5);
    EXPECT_EQ(Clock::now(), 1000);
    director->startAnimation();
    // 30 + 60 running frames make 90 ticks and 1.5 s, which the clock reports as 1001. The move
    // had half a second left and ends at 60.
    stepFrames(60);
    EXPECT_EQ(ticks, 90);
    EXPECT_NEAR(n->getPositionX(), 60, 1e-3);
    EXPECT_EQ(Clock::now(), 1001);
    // The clock is set through static calls and is not part of the fixture, so it is put back for
    // the tests that follow.
    Clock::setReal();
}

TEST_F(DirectorTest, WorkFromAnotherThreadRunsWhileTheLoopIsStopped) {
    director->runWithScene(Scene::create());
    director->stopAnimation();
    int ran = 0;
    std::thread host([&] { director->getScheduler()->performInMainThread([&] { ++ran; }); });
    // Joining first makes reading ran free of a race and shows that the other thread merely queued
    // the work.
    host.join();
    EXPECT_EQ(ran, 0);  // only on the main thread, in a frame
    stepFrames(1);
    EXPECT_EQ(ran, 1);
    // The stepped frame ran the queued work but, with the loop stopped, counts neither as a frame
    // nor as time.
    EXPECT_EQ(director->frameCount(), 0u);
    EXPECT_DOUBLE_EQ(director->totalTime(), 0.0);
}

TEST_F(DirectorTest, SchedulerRunsBeforeActionsEachFrame) {
    director->runWithScene(Scene::create());
    Node* n = Node::create();
    director->getRunningScene()->addChild(n);
    n->runAction(MoveBy::create(1, Vec2(60, 0)));
    std::vector<float> seen;
    n->schedule([&](float) { seen.push_back(n->getPositionX()); }, 0, "look");
    stepFrames(3);
    ASSERT_EQ(seen.size(), 3u);
    // The move covers 1 unit a frame. The callback sees 0, 1, 2 because it runs before that
    // frame's step; with actions first it would see 1, 2, 3.
    EXPECT_NEAR(seen[0], 0, 1e-4);
    EXPECT_NEAR(seen[1], 1, 1e-4);
    EXPECT_NEAR(seen[2], 2, 1e-4);
}

TEST_F(DirectorTest, EndLeavesTheSceneAtTheEndOfTheFrame) {
    bool freed = false;
    WatchedScene* s = WatchedScene::create(&freed);
    director->runWithScene(s);
    int endCalls = 0;
    director->setEndObserver([&] { ++endCalls; });
    Node* n = Node::create();
    s->addChild(n);
    int ticks = 0;
    n->schedule(
        [&](float) {
            ++ticks;
            if (ticks == 2) {
                director->end();
                EXPECT_FALSE(director->hasEnded());  // not before the frame is over
            }
        },
        0, "t");
    stepFrames(5);
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(director->hasEnded());
    EXPECT_TRUE(freed);
    EXPECT_EQ(endCalls, 1);
    EXPECT_EQ(director->getRunningScene(), nullptr);
}

TEST_F(DirectorTest, ResetGivesAFreshDirector) {
    director->runWithScene(Scene::create());
    stepFrames(10);
    Director::reset();
    // The fixture's director pointer is stale after the reset, so the new instance is fetched and
    // used instead.
    Director* fresh = Director::getInstance();
    EXPECT_EQ(fresh->getRunningScene(), nullptr);
    EXPECT_EQ(fresh->frameCount(), 0u);
    EXPECT_EQ(fresh->totalTime(), 0);
    EXPECT_TRUE(fresh->isAnimating());
    EXPECT_FALSE(fresh->hasEnded());
}

TEST_F(DirectorTest, StepSecondsStepsWholeFrames) {
    director->runWithScene(Scene::create());
    stepSeconds(0.8);
    EXPECT_EQ(director->frameCount(), 48u);
    // Half a frame is 1/120 s; the extra 1e-9 puts it just past the tie, so rounding to nearest
    // gives one frame.
    stepSeconds(1.0 / 120 + 1e-9);  // rounds to one frame
    EXPECT_EQ(director->frameCount(), 49u);
}

}  // namespace

namespace {

TEST(ApplicationTest, OneDelegateAndTheContextAttributes) {
    struct App : Application {
        bool applicationDidFinishLaunching() override { return true; }
    };
    EXPECT_EQ(Application::getInstance(), nullptr);
    {
        // The instance is tied to the object's lifetime: constructing it registers it, and leaving
        // the block clears it again.
        App app;
        EXPECT_EQ(Application::getInstance(), &app);
        // The fifth value is read back as the depth bits and the sixth as the stencil bits.
        GLView::setGLContextAttrs(GLContextAttrs{8, 8, 8, 8, 24, 8});
        EXPECT_EQ(GLView::getGLContextAttrs().depthBits, 24);
        EXPECT_EQ(GLView::getGLContextAttrs().stencilBits, 8);
    }
    EXPECT_EQ(Application::getInstance(), nullptr);
}

}  // namespace

// A layer that listens for key releases gets each release, the topmost layer first; presses and
// layers that did not ask get nothing, and a removed layer's listener goes with it.
class KeyLayer : public Layer {
public:
    explicit KeyLayer(std::vector<std::string>* seen, std::string name) : seen_(seen), name_(std::move(name)) {}
    void onKeyReleased(int code) override { seen_->push_back(name_ + " " + std::to_string(code)); }
    // Presses are recorded too, with a different text, so one delivered by mistake would break the
    // comparison.
    void onKeyPressed(int code) override { seen_->push_back(name_ + " pressed " + std::to_string(code)); }

private:
    std::vector<std::string>* seen_;
    std::string name_;
};

TEST_F(DirectorTest, LayersListeningForKeyReleasesGetThemTopmostFirst) {
    std::vector<std::string> seen;
    director->runWithScene(Scene::create());
    Scene* scene = director->getRunningScene();
    auto* below = new KeyLayer(&seen, "below");
    auto* above = new KeyLayer(&seen, "above");
    auto* deaf = new KeyLayer(&seen, "deaf");
    for (KeyLayer* l : {below, above, deaf}) {
        scene->addChild(l);
        // The parent holds its own reference after addChild, so dropping the one from new leaves
        // the scene as owner.
        l->release();
    }
    // The lower layer registers first on purpose of the check: order of registration would put
    // "below" first, while the expected result follows the order in the scene, where later
    // children are on top.
    below->listenForKeyReleases();
    above->listenForKeyReleases();
    director->getEventDispatcher()->keyPressed(6);
    director->getEventDispatcher()->keyReleased(6);
    EXPECT_EQ(seen, (std::vector<std::string>{"above 6", "below 6"}));
    seen.clear();
    // The scene was the layer's owner, so its listener has to go as well, or the next key would be
    // sent to a layer that is gone.
    above->removeFromParent();
    director->getEventDispatcher()->keyReleased(35);
    EXPECT_EQ(seen, (std::vector<std::string>{"below 35"}));
}
