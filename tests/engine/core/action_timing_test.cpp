// Actions: end values and exact timing under different frame steps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/Ref.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// Checks that actions land exactly on their end values in the frame where their duration is up,
// whatever the frame step. The fixture boots the engine headless and hangs one node in a running
// scene, because actions of nodes outside it do not advance. One table gives each action kind a
// start state, a factory and an end test, another pairs durations with frame steps, and framesFor
// turns such a pair into the expected frame count. The later tests cover values between start and
// end, and how actions wait or are stopped.
class ActionTiming : public ::testing::Test {
protected:
    void SetUp() override {
        bootHeadless();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        node = Node::create();
        scene->addChild(node);
    }
    void TearDown() override {
        // Resetting the director lets go of the running scene and the node in it, so neither
        // pointer may be used afterwards. Draining the pool then releases autoreleased objects
        // still waiting there.
        Director::reset();
        ReleasePool::drain();
    }
    Scene* scene = nullptr;
    Node* node = nullptr;
};

// Frames of `dt` needed before `d` seconds have passed (integer arithmetic on the decimal values).
int framesFor(double d, double dt) {
    int n = 0;
    long double t = 0;
    // The margin absorbs rounding: 1/60 is not exact in binary, so sixty steps may sum to a hair
    // under 1.0 and would otherwise cost a 61st frame. For d = 1.0 and dt = 0.013, 76 steps give
    // 0.988 and 77 give 1.001, so the result is 77. A duration of zero or less gives 0.
    while (t < (long double)d - 1e-12L) {
        t += (long double)dt;
        ++n;
    }
    return n;
}

struct Kind {
    const char* name;
    std::function<void(Node*)> prepare;      // start state
    std::function<Action*(float)> make;      // the action for a duration
    std::function<bool(const Node*)> atEnd;  // exactly the end value
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"MoveTo", [](Node* n) { n->setPosition(3.3f, -7.1f); },
         [](float d) { return MoveTo::create(d, Vec2(100.7f, -50.3f)); },
         [](const Node* n) { return n->getPosition() == Vec2(100.7f, -50.3f); }},
        {"MoveBy", [](Node* n) { n->setPosition(0.1f, 0.2f); },
         [](float d) { return MoveBy::create(d, Vec2(0.2f, 0.1f)); },
         [](const Node* n) { return n->getPosition() == Vec2(0.1f + 0.2f, 0.2f + 0.1f); }},
        {"BezierTo", [](Node* n) { n->setPosition(-20, 100); },
         [](float d) {
             return BezierTo::create(d, BezierConfig{{0, 300}, {1170, 400}, {1190.5f, 350.25f}});
         },
         [](const Node* n) { return n->getPosition() == Vec2(1190.5f, 350.25f); }},
        {"RotateTo", [](Node* n) { n->setRotation(10); }, [](float d) { return RotateTo::create(d, 190.3f); },
         [](const Node* n) { return n->getRotation() == 190.3f; }},
        {"RotateBy", [](Node* n) { n->setRotation(0.7f); }, [](float d) { return RotateBy::create(d, -90.1f); },
         [](const Node* n) { return n->getRotation() == 0.7f + -90.1f; }},
        {"ScaleTo", [](Node* n) { n->setScale(0.7f); }, [](float d) { return ScaleTo::create(d, 0.77f, 1.3f); },
         [](const Node* n) { return n->getScaleX() == 0.77f && n->getScaleY() == 1.3f; }},
        {"FadeTo", [](Node* n) { n->setOpacity(255); }, [](float d) { return FadeTo::create(d, 1); },
         [](const Node* n) { return n->getOpacity() == 1; }},
        {"FadeIn", [](Node* n) { n->setOpacity(0); }, [](float d) { return FadeIn::create(d); },
         [](const Node* n) { return n->getOpacity() == 255; }},
        {"FadeOut", [](Node* n) { n->setOpacity(255); }, [](float d) { return FadeOut::create(d); },
         [](const Node* n) { return n->getOpacity() == 0; }},
    };
    return k;
}

struct Timing {
    double duration;  // as written; the action gets it as a float
    double dt;
};

const Timing kTimings[] = {
    {1.0, 1.0 / 60}, {1.0, 1.0 / 30}, {1.0, 0.25}, {1.0, 0.013},    {0.1, 1.0 / 60}, {0.1, 1.0 / 30},  {0.7, 0.013},
    {2.6, 1.0 / 60}, {0.8, 0.25},     {0.3, 0.1},  {0.2, 1.0 / 60}, {8.0, 1.0 / 60}, {0.01, 1.0 / 60},
};

TEST_F(ActionTiming, EveryKindEndsExactlyOnItsEndValueAfterItsDuration) {
    for (const Kind& kind : kinds()) {
        for (const Timing& t : kTimings) {
            SCOPED_TRACE(std::string(kind.name) + " d=" + std::to_string(t.duration) + " dt=" + std::to_string(t.dt));
            node->stopAllActions();
            kind.prepare(node);
            node->runAction(kind.make(float(t.duration)));
            const int n = framesFor(t.duration, t.dt);
            stepFrames(n - 1, t.dt);
            EXPECT_EQ(node->getNumberOfRunningActions(), 1u) << "finished early";
            if (n > 1) { EXPECT_FALSE(kind.atEnd(node)) << "at the end value early"; }
            stepFrames(1, t.dt);
            EXPECT_EQ(node->getNumberOfRunningActions(), 0u) << "not finished after its duration";
            EXPECT_TRUE(kind.atEnd(node));
            stepFrames(3, t.dt);
            EXPECT_TRUE(kind.atEnd(node)) << "changed after the end";
        }
    }
}

TEST_F(ActionTiming, ZeroLengthActionsEndInTheirFirstFrame) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        node->stopAllActions();
        kind.prepare(node);
        // With no duration, progress cannot come from dividing elapsed time by it: 0/0 would give
        // NaN, which equals nothing and would fail the == in atEnd.
        node->runAction(kind.make(0));
        stepFrames(1);
        EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
        EXPECT_TRUE(kind.atEnd(node));
    }
    // Also a frame of no time at all, and a negative duration.
    node->setPosition(0, 0);
    node->runAction(MoveTo::create(-1, Vec2(5, 5)));
    stepFrames(1, 0.0);
    EXPECT_EQ(node->getPosition(), Vec2(5, 5));
}

TEST_F(ActionTiming, MoveProgressesLinearly) {
    node->setPosition(0, 0);
    node->runAction(MoveTo::create(1.0f, Vec2(360, -36)));
    // A quarter of (360, -36) is (90, -9). The tolerance allows for rounding in the summed frame
    // times.
    stepFrames(15);  // 0.25 s
    EXPECT_NEAR(node->getPositionX(), 90, 1e-3);
    EXPECT_NEAR(node->getPositionY(), -9, 1e-3);
    stepFrames(30);  // 0.75 s
    EXPECT_NEAR(node->getPositionX(), 270, 1e-3);
}

TEST_F(ActionTiming, BezierFollowsTheCubicThroughBothControlPoints) {
    const Vec2 p0(-20, 100), c1(0, 300), c2(1170, 400), p3(1190, 350);
    node->setPosition(p0);
    node->runAction(BezierTo::create(1.0f, BezierConfig{c1, c2, p3}));
    // The Bernstein form of the curve, one axis at a time. The action lasts 1 s, so elapsed
    // seconds serve directly as t, and steps of 0.25 are exact in binary.
    auto cubic = [&](double t, double a, double b, double c, double d) {
        double u = 1 - t;
        return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
    };
    for (double t : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(t);
        stepFrames(1, 0.25);
        EXPECT_NEAR(node->getPositionX(), cubic(t, p0.x, c1.x, c2.x, p3.x), 1e-3);
        EXPECT_NEAR(node->getPositionY(), cubic(t, p0.y, c1.y, c2.y, p3.y), 1e-3);
        if (t == 0.5) {  // midpoint: (P0 + 3 C1 + 3 C2 + P3) / 8
            // In numbers, x is (-20 + 0 + 3510 + 1190) / 8 = 585 and y is (100 + 900 + 1200 + 350)
            // / 8 = 318.75.
            EXPECT_NEAR(node->getPositionX(), (p0.x + 3 * c1.x + 3 * c2.x + p3.x) / 8, 1e-3);
            EXPECT_NEAR(node->getPositionY(), (p0.y + 3 * c1.y + 3 * c2.y + p3.y) / 8, 1e-3);
        }
    }
    stepFrames(1, 0.25);
    EXPECT_EQ(node->getPosition(), p3);
}

TEST_F(ActionTiming, RotateToTurnsStraightNotTheShortestWay) {
    struct Case {
        float from, to, half;
    };
    const Case cases[] = {{10, 190, 100}, {10, 350, 180}, {350, 10, 180}, {0, 720, 360}, {-90, 90, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        node->setRotation(c.from);
        node->runAction(RotateTo::create(1.0f, c.to));
        stepFrames(30);
        EXPECT_NEAR(node->getRotation(), c.half, 1e-3);
        stepFrames(30);
        EXPECT_EQ(node->getRotation(), c.to);
    }
}

TEST_F(ActionTiming, FadeInterpolatesOpacity) {
    node->setOpacity(255);
    node->runAction(FadeTo::create(1.0f, 55));
    stepFrames(2, 0.25);
    // Halfway from 255 to 55: 255 - 200 * 0.5 = 155.
    EXPECT_EQ(node->getOpacity(), 155);
    stepFrames(2, 0.25);
    EXPECT_EQ(node->getOpacity(), 55);

    // To full opacity over 0.01 s: done within the first 1/60 s frame.
    node->setOpacity(1);
    node->runAction(FadeTo::create(0.01f, 255));
    stepFrames(1);
    EXPECT_EQ(node->getOpacity(), 255);

    // A fade out never goes back up and reaches 0 exactly.
    node->runAction(FadeOut::create(0.3f));
    int last = 255;
    // 18 frames of 1/60 s are the 0.3 s of the fade.
    for (int i = 0; i < 18; ++i) {
        stepFrames(1);
        EXPECT_LE(node->getOpacity(), last);
        last = node->getOpacity();
    }
    EXPECT_EQ(last, 0);
}

// Opacities between whole numbers are rounded half up, whichever way the fade goes: exact halves
// up, the float just below a half down, just above up.
TEST_F(ActionTiming, FadeRoundsHalvesUp) {
    struct Case {
        uint8_t from, to;
        double dt;  // one frame into a fade of 1 s
        uint8_t expected;
    };
    const double belowHalf = double(std::nextafterf(0.5f, 0.0f)), aboveHalf = double(std::nextafterf(0.5f, 1.0f));
    const Case cases[] = {
        {0, 1, 0.5, 1},           {1, 0, 0.5, 1},           {10, 11, 0.5, 11},        {11, 10, 0.5, 11},
        {0, 3, 0.5, 2},           {3, 0, 0.5, 2},           {0, 3, 0.25, 1},          {255, 0, 0.5, 128},
        {0, 255, 0.5, 128},       {200, 100, 0.25, 175},    {0, 255, belowHalf, 127}, {0, 255, aboveHalf, 128},
        {255, 0, belowHalf, 128}, {255, 0, aboveHalf, 127}, {0, 1, belowHalf, 0},     {1, 0, aboveHalf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " after " + std::to_string(c.dt));
        RefPtr<Node> n(Node::create());
        node->addChild(n.get());
        n->setOpacity(c.from);
        n->runAction(FadeTo::create(1.0f, c.to));
        stepFrames(1, c.dt);
        EXPECT_EQ(n->getOpacity(), c.expected);
        n->removeFromParent();
    }
}

TEST_F(ActionTiming, ScaleToKeepsAxesApartAndUniformScalesTogether) {
    node->setScale(0.7f);
    node->runAction(ScaleTo::create(0.9f, 0.77f));
    stepFrames(54);
    EXPECT_EQ(node->getScaleX(), 0.77f);
    EXPECT_EQ(node->getScaleY(), 0.77f);
    node->runAction(ScaleTo::create(1.0f, 2.0f, 3.0f));
    stepFrames(2, 0.5);
    EXPECT_EQ(node->getScaleX(), 2.0f);
    EXPECT_EQ(node->getScaleY(), 3.0f);
}

TEST_F(ActionTiming, NoTimePassesForNodesOutsideTheRunningScene) {
    Node* loose = Node::create();
    // No parent holds the node at first, nor while it is taken out below, so this reference keeps
    // it alive across those frames.
    RefPtr<Node> keep(loose);
    loose->runAction(MoveTo::create(1.0f, Vec2(60, 0)));
    // Two seconds, twice the action's length, so a clock that ran while the node was detached
    // would show.
    stepFrames(120);
    EXPECT_EQ(loose->getPosition(), Vec2(0, 0));
    scene->addChild(loose);
    stepFrames(30);
    EXPECT_NEAR(loose->getPositionX(), 30, 1e-3);
    // Taken out without cleanup: the action waits and goes on when the node comes back.
    loose->removeFromParentAndCleanup(false);
    stepFrames(600);
    EXPECT_NEAR(loose->getPositionX(), 30, 1e-3);
    scene->addChild(loose);
    // The 30 frames before the removal and these 30 make up the full second.
    stepFrames(30);
    EXPECT_EQ(loose->getPosition(), Vec2(60, 0));
}

// A node away from the running scene for a while, and one given its action before it was added,
// go on exactly as a twin that ran the same frames without a break: the same values every frame
// once both run, and nothing changes while away (also when the away time covers a step's end).
TEST_F(ActionTiming, TimeAwayFromTheSceneIsNoTimeForTheActions) {
    struct Shape {
        const char* name;
        std::function<Action*()> make;
    } shapes[] = {{"a move", [] { return MoveBy::create(1.7f, Vec2(50, 20)); }},
                  {"a repeated sequence of short steps",
                   [] {
                       return RepeatForever::create(
                           Sequence::create({MoveBy::create(0.35f, Vec2(10, 0)), RotateBy::create(0.2f, 45),
                                             FadeTo::create(0.3f, 40), FadeTo::create(0.25f, 255)}));
                   }},
                  {"a sequence with a call", [] {
                       return Sequence::create(
                           {RotateBy::create(0.4f, 30), CallFunc::create([] {}), MoveBy::create(0.9f, Vec2(-5, 7))});
                   }}};
    // `away` leaves at frame 30 and comes back at frame 80; `twin` is added (and then given its
    // action) at frame 50, `early` given its action before it is added at frame 50.
    constexpr int kLeave = 30, kBack = 80, kTwin = 50, kEnd = 200;
    auto same = [](const Node* a, const Node* b) {
        return a->getPosition() == b->getPosition() && a->getRotation() == b->getRotation() &&
               a->getOpacity() == b->getOpacity();
    };
    for (const Shape& shape : shapes) {
        RefPtr<Node> away(Node::create()), twin(Node::create()), early(Node::create());
        scene->addChild(away.get());
        away->runAction(shape.make());
        early->runAction(shape.make());
        for (int f = 0; f < kEnd; ++f) {
            if (f == kLeave) away->removeFromParentAndCleanup(false);
            if (f == kBack) scene->addChild(away.get());
            if (f == kTwin) {
                scene->addChild(twin.get());
                twin->runAction(shape.make());
                scene->addChild(early.get());
            }
            const Vec2 before = away->getPosition();
            const float turned = away->getRotation();
            stepFrames(1);
            if (f >= kLeave && f < kBack) {
                EXPECT_EQ(away->getPosition(), before) << shape.name << ", frame " << f;
                EXPECT_EQ(away->getRotation(), turned) << shape.name << ", frame " << f;
            }
            if (f >= kTwin) { EXPECT_TRUE(same(early.get(), twin.get())) << shape.name << ", frame " << f; }
            if (f >= kBack) { EXPECT_TRUE(same(away.get(), twin.get())) << shape.name << ", frame " << f; }
        }
        scene->removeAllChildren();
    }
}

TEST_F(ActionTiming, TaggedActionsStopOneByOne) {
    Action* a = node->runAction(MoveBy::create(1.0f, Vec2(10, 0)));
    a->setTag(7);
    Action* b = node->runAction(RotateBy::create(1.0f, 90));
    b->setTag(8);
    EXPECT_EQ(node->getNumberOfRunningActions(), 2u);
    node->stopActionByTag(7);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    stepFrames(60);
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
    EXPECT_EQ(node->getRotation(), 90);
}

TEST_F(ActionTiming, StopAllActionsIsImmediate) {
    node->runAction(MoveBy::create(1.0f, Vec2(60, 0)));
    // The tag would be set after 30 frames; stopping at 10 must cancel the pending call as well as
    // the move.
    node->runAction(Sequence::create({DelayTime::create(0.5f), CallFunc::create([this] { node->setTag(1); })}));
    stepFrames(10);
    Vec2 at = node->getPosition();
    node->stopAllActions();
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    stepFrames(60);
    EXPECT_EQ(node->getPosition(), at);
    EXPECT_EQ(node->getTag(), -1);
}

}  // namespace
