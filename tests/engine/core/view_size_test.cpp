// A change of the view size: the director clamps it, recomputes the visible area and the touch
// mapping at once, and lays the running scene (both scenes of a page turn) out again once, at the
// start of the next frame or before the next input; moves in flight are mapped with their node.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/Log.h"
#include "support/HeadlessBoot.h"
#include "engine/event/Event.h"
#include "engine/event/EventDispatcher.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"

using namespace engine;

namespace {

// Every layout call, in order: "<name> <visible width>".
std::vector<std::string> gCalls;

class RecordingLayer : public Layer {
public:
    static RecordingLayer* create(const std::string& name) {
        return createWith(new RecordingLayer(), [&](RecordingLayer* l) {
            l->name_ = name;
            return l->init();
        });
    }
    void onVisibleSizeChanged(const Size& size) override {
        Layer::onVisibleSizeChanged(size);
        char w[32];
        std::snprintf(w, sizeof w, "%g", double(size.width));
        gCalls.push_back(name_ + " " + w);
    }

private:
    std::string name_;
};

// A scene holding a layer `name` that holds a layer `name`.child.
Scene* sceneOf(const std::string& name) {
    Scene* s = Scene::create();
    RecordingLayer* top = RecordingLayer::create(name);
    top->addChild(RecordingLayer::create(name + ".child"));
    s->addChild(top);
    return s;
}

class ViewSizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        bootHeadless(1170, 540);
        gCalls.clear();
    }
    void TearDown() override { Director::reset(); }
};

// Sizes out of 1 to 8192 pixels a side are clamped and logged; the visible area stays finite
// and positive (no division by zero), the surface takes the clamped size, a frame draws.
TEST_F(ViewSizeTest, SizesOutsideTheLimitsAreClampedAndLogged) {
    struct Case {
        int w, h, wantW, wantH;
        bool logged;
    } cases[] = {
        {0, 540, 1, 540, true},          {-5, -5, 1, 1, true}, {100000, 10, 8192, 10, true},   {1024, 0, 1024, 1, true},
        {8192, 8192, 8192, 8192, false}, {1, 1, 1, 1, false},  {2340, 1080, 2340, 1080, false}};
    Director* d = Director::getInstance();
    d->runWithScene(sceneOf("s"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        LogCapture logs;
        d->setFrameSize(c.w, c.h);
        EXPECT_EQ(d->getFrameSize(), Size(float(c.wantW), float(c.wantH)));
        EXPECT_EQ(d->getRenderer()->pixelWidth(), c.wantW);
        EXPECT_EQ(d->getRenderer()->pixelHeight(), c.wantH);
        const Size v = d->getVisibleSize();
        EXPECT_TRUE(std::isfinite(v.width) && v.width > 0);
        EXPECT_FLOAT_EQ(v.width, 540.f * float(c.wantW) / float(c.wantH));
        const std::string named = "frame size " + std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_EQ(logs.contains(named), c.logged);
        stepFrames(1);
        d->drawScene();
    }
}

// The layout waits for the next frame, runs once for several changes (at the last size), parents
// before children, before that frame's scheduled callbacks; the scene's content size follows.
// A change that keeps the visible size (same aspect) lays nothing out.
TEST_F(ViewSizeTest, OneLayoutAtTheStartOfTheNextFrameParentsFirst) {
    Director* d = Director::getInstance();
    Scene* s = sceneOf("a");
    d->runWithScene(s);
    std::vector<std::string> seenByTick;
    s->schedule([&](float) { seenByTick = gCalls; }, 0, "tick");
    stepFrames(1);
    gCalls.clear();

    d->setFrameSize(1024, 768);
    d->setFrameSize(1000, 500);
    EXPECT_TRUE(gCalls.empty()) << "nothing before the next frame";
    EXPECT_TRUE(d->isLayoutPending());
    EXPECT_FLOAT_EQ(d->getVisibleSize().width, 1080) << "the visible size follows at once";
    stepFrames(1);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"a 1080", "a.child 1080"}));
    EXPECT_EQ(seenByTick, gCalls) << "the frame's callbacks run after the layout";
    EXPECT_EQ(s->getContentSize(), Size(1080, 540));
    EXPECT_EQ(s->getChildren().front()->getContentSize(), Size(1080, 540));

    gCalls.clear();
    d->setFrameSize(2000, 1000);  // the same aspect: 1080 x 540 again
    stepFrames(2);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_FALSE(d->isLayoutPending());
}

// A touch or key that comes between the change and the next frame meets the new layout, and
// maps with the new frame size.
TEST_F(ViewSizeTest, InputAfterAChangeMeetsTheNewLayout) {
    Director* d = Director::getInstance();
    Scene* s = sceneOf("a");
    d->runWithScene(s);
    stepFrames(1);
    gCalls.clear();
    std::vector<std::string> atTouch;
    auto* touches = EventListenerTouchOneByOne::create();
    touches->onTouchBegan = [&](Touch*, Event*) {
        atTouch = gCalls;
        return true;
    };
    d->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, s);
    d->setFrameSize(1024, 768);
    const Vec2 corner = d->frameToDesign(1024, 768);
    EXPECT_FLOAT_EQ(corner.x, 720);
    EXPECT_FLOAT_EQ(corner.y, 0);
    EXPECT_EQ(d->frameToDesign(0, 0), Vec2(0, 540));
    EXPECT_EQ(d->frameToDesign(512, 384), Vec2(360, 270));
    d->getEventDispatcher()->touchBegan(0, corner);
    EXPECT_EQ(atTouch, (std::vector<std::string>{"a 720", "a.child 720"}));
    stepFrames(1);
    EXPECT_EQ(gCalls.size(), 2u) << "laid out once";
}

// During a page turn both scenes are laid out; the incoming one runs on at the new size.
TEST_F(ViewSizeTest, APageTurnInFlightLaysOutBothScenes) {
    Director* d = Director::getInstance();
    d->runWithScene(sceneOf("out"));
    stepFrames(1);
    d->replaceScene(TransitionPageTurn::create(0.8f, sceneOf("in"), false));
    stepFrames(10);
    gCalls.clear();
    d->setFrameSize(1024, 768);
    stepFrames(1);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"out 720", "out.child 720", "in 720", "in.child 720"}));
    stepSeconds(1);
    EXPECT_FALSE(d->isInTransition());
    EXPECT_EQ(d->getRunningScene()->getContentSize(), Size(720, 540));
}

// A node mapped while it moves goes on along the mapped path and ends where the mapped move
// ends: in a running move (stepped from the action manager's copy), a move not started yet in a
// sequence, a Bezier curve and a relative move. Nothing else of it changes.
TEST_F(ViewSizeTest, MovesInFlightFollowTheirMappedNode) {
    Director* d = Director::getInstance();
    Scene* s = Scene::create();
    d->runWithScene(s);
    AffineTransform twice;  // x doubled, y up by 10
    twice.a = 2;
    twice.ty = 10;

    Node* straight = Node::create();
    s->addChild(straight);
    straight->runAction(Sequence::create({MoveTo::create(1, Vec2(100, 100)), MoveTo::create(1, Vec2(100, 0))}));
    Node* curve = Node::create();
    s->addChild(curve);
    curve->setPosition(Vec2(-20, 50));
    curve->runAction(BezierTo::create(2, BezierConfig{Vec2(0, 300), Vec2(300, 300), Vec2(320, 100)}));
    Node* relative = Node::create();
    s->addChild(relative);
    relative->runAction(MoveBy::create(2, Vec2(40, 20)));
    Node* turning = Node::create();
    s->addChild(turning);
    turning->runAction(RotateBy::create(2, 90));

    stepSeconds(0.5);
    EXPECT_FLOAT_EQ(straight->getPositionX(), 50);
    for (Node* n : {straight, curve, relative, turning}) n->remapPlace(twice);
    EXPECT_FLOAT_EQ(straight->getPositionX(), 100);
    EXPECT_FLOAT_EQ(straight->getPositionY(), 60);

    stepSeconds(0.5);
    EXPECT_FLOAT_EQ(straight->getPositionX(), 200);
    EXPECT_FLOAT_EQ(straight->getPositionY(), 110);
    stepSeconds(1);
    EXPECT_FLOAT_EQ(straight->getPositionX(), 200) << "the move not yet started ends at the mapped place";
    EXPECT_FLOAT_EQ(straight->getPositionY(), 10);
    EXPECT_NEAR(curve->getPositionX(), 640, 1e-3);
    EXPECT_NEAR(curve->getPositionY(), 110, 1e-3);
    EXPECT_NEAR(relative->getPositionX(), 80, 1e-3) << "the distance scales with the map";
    EXPECT_NEAR(relative->getPositionY(), 30, 1e-3);
    EXPECT_FLOAT_EQ(turning->getRotation(), 90);
    EXPECT_EQ(turning->getPosition(), Vec2(0, 10));
}

// The curve, mapped half-way, passes where the mapped curve passes at the same time.
TEST_F(ViewSizeTest, AMappedCurveStaysOnTheMappedCurve) {
    Director* d = Director::getInstance();
    Scene* s = Scene::create();
    d->runWithScene(s);
    AffineTransform m;
    m.a = 0.6f;
    m.tx = 20 * 0.6f - 20;
    const BezierConfig path{Vec2(0, 400), Vec2(1170, 300), Vec2(1190, 500)};
    const BezierConfig mapped{m.apply(path.controlPoint_1), m.apply(path.controlPoint_2), m.apply(path.endPosition)};
    Node* ball = Node::create();
    Node* reference = Node::create();
    s->addChild(ball);
    s->addChild(reference);
    ball->setPosition(Vec2(-20, 100));
    reference->setPosition(m.apply(Vec2(-20, 100)));
    ball->runAction(BezierTo::create(6, path));
    reference->runAction(BezierTo::create(6, mapped));
    stepSeconds(2);
    ball->remapPlace(m);
    for (int i = 0; i < 4; ++i) {
        stepSeconds(0.5);
        EXPECT_NEAR(ball->getPositionX(), reference->getPositionX(), 1e-2);
        EXPECT_NEAR(ball->getPositionY(), reference->getPositionY(), 1e-2);
    }
}

}  // namespace
