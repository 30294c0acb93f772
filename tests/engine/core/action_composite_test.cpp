// Sequence, Spawn, RepeatForever, CallFunc and Animate: order, carry-over of time, no drift, and
// safety when callbacks change the tree.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/action/Action.h"
#include "engine/action/ActionManager.h"
#include "engine/asset/Animation.h"
#include "engine/base/Ref.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

// Sets *freed when destroyed.
class Tracked : public Node {
public:
    static Tracked* create(bool* freed) {
        auto* t = new Tracked();
        t->freed_ = freed;
        t->autorelease();
        return t;
    }
    ~Tracked() override { *freed_ = true; }

private:
    bool* freed_ = nullptr;
};

class ActionComposite : public ::testing::Test {
protected:
    void SetUp() override {
        bootHeadless();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        node = Node::create();
        scene->addChild(node);
    }
    void TearDown() override {
        Director::reset();
        ReleasePool::drain();
    }
    CallFunc* note(const std::string& what) {
        return CallFunc::create([this, what] { calls.push_back(what); });
    }
    Scene* scene = nullptr;
    Node* node = nullptr;
    std::vector<std::string> calls;
};

TEST_F(ActionComposite, OneLongFrameFinishesSeveralStepsInOrderAndCarriesTheRest) {
    node->runAction(Sequence::create({MoveBy::create(0.1f, Vec2(10, 0)), note("a"), MoveBy::create(0.2f, Vec2(0, 10)),
                                      note("b"), DelayTime::create(0.3f), note("c")}));
    stepFrames(1, 0.35);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(node->getPosition(), Vec2(10, 10));
    stepFrames(1, 0.2);
    EXPECT_EQ(calls.size(), 2u);
    stepFrames(1, 0.05);  // 0.6 s in all
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionComposite, LeftoverTimeMovesTheNextActionOfASequence) {
    node->runAction(Sequence::create({MoveTo::create(0.1f, Vec2(100, 0)), MoveTo::create(0.1f, Vec2(100, 100))}));
    stepFrames(1, 0.15);
    EXPECT_EQ(node->getPositionX(), 100);
    EXPECT_NEAR(node->getPositionY(), 50, 1e-3);
}

TEST_F(ActionComposite, SequenceWithShortStepsEndsOnTheFrameOfItsTotalDuration) {
    // A floating score label: three 0.01 s fades, then 2.6 s of moving and fading, then the end
    // callback: 2.63 s in all, i.e. frame 158 at 60 frames a second (157.8 rounded up).
    node->setOpacity(255);
    node->runAction(
        Sequence::create({FadeTo::create(0.01f, 0), FadeTo::create(0.01f, 1), FadeTo::create(0.01f, 255),
                          Spawn::create({MoveTo::create(1.3f, Vec2(10, 60)), FadeTo::create(2.6f, 0)}), note("free")}));
    stepFrames(2);
    EXPECT_GT(node->getOpacity(), 250);  // the first three steps are over by the second frame
    stepFrames(77);                      // 1.3167 s: the move, started at 0.03 s, is not over yet
    EXPECT_NE(node->getPosition(), Vec2(10, 60));
    stepFrames(1);
    EXPECT_EQ(node->getPosition(), Vec2(10, 60));
    EXPECT_GT(node->getOpacity(), 100);
    stepFrames(157 - 80);
    EXPECT_TRUE(calls.empty());
    EXPECT_GT(node->getNumberOfRunningActions(), 0u);
    stepFrames(1);
    EXPECT_EQ(calls, std::vector<std::string>{"free"});
    EXPECT_EQ(node->getOpacity(), 0);
}

TEST_F(ActionComposite, SpawnLastsAsLongAsItsLongestMember) {
    node->runAction(Sequence::create(
        {Spawn::create({MoveBy::create(0.1f, Vec2(10, 0)), RotateBy::create(0.3f, 90), note("now")}), note("after")}));
    stepFrames(1, 0.1);
    EXPECT_EQ(calls, std::vector<std::string>{"now"});
    EXPECT_EQ(node->getPosition(), Vec2(10, 0));
    stepFrames(1, 0.1);
    EXPECT_EQ(calls.size(), 1u);
    stepFrames(1, 0.15);  // past 0.3 s: the spawn is over and its leftover reaches the callback
    EXPECT_EQ(calls, (std::vector<std::string>{"now", "after"}));
    EXPECT_EQ(node->getRotation(), 90);
}

TEST_F(ActionComposite, RepeatForeverDoesNotDriftOverAThousandPasses) {
    int passes = 0;
    node->runAction(
        RepeatForever::create(Sequence::create({DelayTime::create(0.1f), CallFunc::create([&] { ++passes; })})));
    // 0.013 s frames: after k frames exactly floor(k * 0.013 / 0.1) passes, k * 13 / 100.
    for (int k = 1; k <= 7700; ++k) {
        stepFrames(1, 0.013);
        ASSERT_EQ(passes, k * 13 / 100) << "after frame " << k;
    }
    EXPECT_GE(passes, 1000);
}

TEST_F(ActionComposite, RepeatedPulseSwingsBetweenItsEndsExactly) {
    // An endless pulse between 0.7 and 0.77, 0.9 s each way: 1000 swings at 60 frames a second.
    node->setScale(0.7f);
    node->runAction(
        RepeatForever::create(Sequence::create({ScaleTo::create(0.9f, 0.77f), ScaleTo::create(0.9f, 0.7f)})));
    for (int swing = 0; swing < 1000; ++swing) {
        stepFrames(54);
        ASSERT_EQ(node->getScale(), 0.77f) << "swing " << swing;
        stepFrames(54);
        ASSERT_EQ(node->getScale(), 0.7f) << "swing " << swing;
    }
}

TEST_F(ActionComposite, StalledClockDoesNotHangARepeat) {
    int passes = 0, instant = 0;
    node->runAction(
        RepeatForever::create(Sequence::create({DelayTime::create(0.1f), CallFunc::create([&] { ++passes; })})));
    node->runAction(RepeatForever::create(CallFunc::create([&] { ++instant; })));  // zero-length: once a frame
    stepFrames(1, 1e7);                                                            // a clock that jumped by months
    EXPECT_GT(passes, 0);
    EXPECT_LT(passes, 1000000);
    EXPECT_EQ(instant, 1);
    int before = passes;
    stepFrames(6);
    EXPECT_EQ(passes, before + 1);
    EXPECT_EQ(instant, 7);
}

TEST_F(ActionComposite, StoppingFromInsideACallbackMakesNoFurtherChangeThatFrame) {
    node->runAction(Sequence::create({DelayTime::create(0.1f), CallFunc::create([this] { node->stopAllActions(); }),
                                      MoveTo::create(0, Vec2(500, 500))}));
    node->runAction(MoveBy::create(1.0f, Vec2(60, 0)));  // stepped after the sequence each frame
    stepFrames(5);
    Vec2 before = node->getPosition();
    stepFrames(1);  // the callback stops both: the move does not step in this frame
    EXPECT_EQ(node->getPosition(), before);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    stepFrames(10);
    EXPECT_EQ(node->getPosition(), before);
}

TEST_F(ActionComposite, CallbackMayRunNewActionsOnItsOwnNode) {
    node->runAction(Sequence::create({DelayTime::create(0.1f), CallFunc::create([this] {
                                          node->stopAllActions();
                                          node->runAction(MoveTo::create(0.5f, Vec2(30, 0)));
                                      })}));
    stepFrames(6);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));  // the new action takes its first step next frame
    stepFrames(30);
    EXPECT_EQ(node->getPosition(), Vec2(30, 0));
}

TEST_F(ActionComposite, CallbackMayRemoveItsOwnNode) {
    bool freed = false;
    Tracked* t = Tracked::create(&freed);
    scene->addChild(t);
    t->runAction(Sequence::create(
        {DelayTime::create(0.1f), CallFunc::create([t] { t->removeFromParent(); }), MoveBy::create(1.0f, Vec2(5, 5))}));
    t->runAction(RotateBy::create(1.0f, 90));
    stepFrames(6);
    EXPECT_TRUE(freed);
    EXPECT_EQ(scene->getChildrenCount(), 1u);
    stepFrames(10);
}

TEST_F(ActionComposite, CallbackMayReplaceTheScene) {
    bool freed = false;
    Tracked* other = Tracked::create(&freed);
    scene->addChild(other);
    node->runAction(Sequence::create({DelayTime::create(0.1f),
                                      CallFunc::create([] { Director::getInstance()->replaceScene(Scene::create()); }),
                                      MoveBy::create(1.0f, Vec2(5, 5))}));
    other->runAction(MoveBy::create(1.0f, Vec2(60, 0)));  // added after: steps after the callback
    RefPtr<Node> keep(other);                             // to look at it after the old scene is gone
    stepFrames(5);
    Vec2 before = other->getPosition();
    stepFrames(1);
    EXPECT_NE(Director::getInstance()->getRunningScene(), scene);
    EXPECT_EQ(other->getPosition(), before);  // left the running scene in this frame: no step
    EXPECT_EQ(other->getNumberOfRunningActions(), 0u);
    keep.reset();
    EXPECT_TRUE(freed);
}

TEST_F(ActionComposite, ActionsHoldTheirTargetAliveUntilTheyEnd) {
    bool freed = false;
    Tracked* t = Tracked::create(&freed);
    scene->addChild(t);
    t->runAction(MoveBy::create(0.5f, Vec2(1, 1)));
    t->removeFromParentAndCleanup(false);  // no cleanup: the action stays, waiting
    stepFrames(2);
    EXPECT_FALSE(freed);
    Director::getInstance()->getActionManager()->removeAllActionsFromTarget(t);
    stepFrames(1);
    EXPECT_TRUE(freed);
}

TEST_F(ActionComposite, SingleUseActionsAreNotRunTwice) {
    Action* move = MoveBy::create(1.0f, Vec2(60, 0));
    node->runAction(move);
    node->runAction(move);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    EXPECT_EQ(RepeatForever::create(nullptr), nullptr);
    EXPECT_EQ(Animate::create(nullptr), nullptr);
    EXPECT_EQ(Sequence::create({nullptr, DelayTime::create(0.1f), nullptr})->duration(), 0.1);
    stepFrames(60);
    EXPECT_EQ(node->getPosition(), Vec2(60, 0));
}

TEST_F(ActionComposite, SequenceSkipsNullMembersAndAnEmptyOneEndsAtOnce) {
    node->runAction(Sequence::create({nullptr, note("a"), nullptr, DelayTime::create(0.1f), note("b"), nullptr}));
    Action* empty = node->runAction(Sequence::create({}));
    Action* nulls = node->runAction(Sequence::create(std::vector<Action*>{nullptr, nullptr}));
    EXPECT_TRUE(empty->isDone());
    EXPECT_TRUE(nulls->isDone());
    EXPECT_EQ(empty->duration(), 0);
    stepFrames(1);
    EXPECT_EQ(calls, std::vector<std::string>{"a"});
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);  // the empty ones ended with the frame
    stepFrames(6);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

// ---- The manager's shortcuts and bookkeeping ----

// A repeated sequence of every kind of step, with a callback counting passes.
Action* everyKind(int* passes) {
    return RepeatForever::create(
        Sequence::create({MoveBy::create(0.25f, Vec2(7, -3)), RotateBy::create(0.1f, 33), FadeTo::create(0.3f, 40),
                          Spawn::create({ScaleTo::create(0.2f, 1.5f), MoveBy::create(0.15f, Vec2(-7, 3))}),
                          DelayTime::create(0.05f), CallFunc::create([passes] { ++*passes; }),
                          RotateBy::create(0.2f, -33), FadeTo::create(0.1f, 255), ScaleTo::create(0.05f, 1.0f)}));
}

TEST_F(ActionComposite, ManagedActionsMatchTheSameActionsSteppedByHand) {
    // The manager steps only the active member of a composite when the frame does not end it; the
    // result must be exactly that of stepping the whole action, under frames of every length.
    int managedPasses = 0, handPasses = 0;
    node->runAction(everyKind(&managedPasses));
    RefPtr<Node> twin(Node::create());
    RefPtr<Action> byHand(everyKind(&handPasses));
    byHand->startWithTarget(twin.get());
    const double frames[] = {1.0 / 60, 0.0, 0.1, 0.05, 1.0 / 30, 0.25, 0.003, 0.7, 1.0 / 60, 0.15};
    for (int k = 0; k < 600; ++k) {
        const double dt = frames[k % 10];
        stepFrames(1, dt);
        byHand->step(dt);
        ASSERT_EQ(node->getPosition(), twin->getPosition()) << "frame " << k;
        ASSERT_EQ(node->getRotation(), twin->getRotation()) << "frame " << k;
        ASSERT_EQ(node->getOpacity(), twin->getOpacity()) << "frame " << k;
        ASSERT_EQ(node->getScale(), twin->getScale()) << "frame " << k;
        ASSERT_EQ(managedPasses, handPasses) << "frame " << k;
    }
    EXPECT_GT(managedPasses, 50);
}

// Whether two nodes stand exactly alike: place, turn, opacity and both scales.
::testing::AssertionResult standTheSame(const Node* a, const Node* b) {
    if (a->getPosition() == b->getPosition() && a->getRotation() == b->getRotation() &&
        a->getOpacity() == b->getOpacity() && a->getScaleX() == b->getScaleX() && a->getScaleY() == b->getScaleY())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a->getPosition().x << ", " << a->getPosition().y << ") turned "
                                         << a->getRotation() << " opacity " << int(a->getOpacity()) << " scale "
                                         << a->getScaleX() << " x " << a->getScaleY() << " against ("
                                         << b->getPosition().x << ", " << b->getPosition().y << ") turned "
                                         << b->getRotation() << " opacity " << int(b->getOpacity()) << " scale "
                                         << b->getScaleX() << " x " << b->getScaleY();
}

// The manager steps a running move, turn, fade or scale from its own copy of the step's time.
// Whatever reaches the action from outside (a step, a restart or a stop by hand, of the whole
// action or of its running member) must see the time the manager has reached and leave the
// manager where it left off: the node then moves exactly as a twin whose action is only ever
// stepped by hand. With `packed`, other actions are removed first, so the manager's list is packed
// and the running action's place in it moves before the poke.
TEST_F(ActionComposite, ActionsReachedFromOutsideKeepTheTimeTheManagerStepped) {
    using Poke = void (*)(Action * whole, Action * member, Node * target);
    struct Case {
        const char* name;
        Poke poke;
    };
    const Case pokes[] = {
        {"the whole stepped by hand", [](Action* a, Action*, Node*) { a->step(0.37); }},
        {"the whole restarted", [](Action* a, Action*, Node* t) { a->startWithTarget(t); }},
        {"the whole stopped", [](Action* a, Action*, Node*) { a->stop(); }},
        {"the member stepped by hand", [](Action*, Action* m, Node*) { m->step(0.2); }},
        {"the member restarted", [](Action*, Action* m, Node* t) { m->startWithTarget(t); }},
        {"the member stopped", [](Action*, Action* m, Node*) { m->stop(); }},
    };
    struct Shape {
        const char* name;
        // The action and, through `member`, its first member (the running one when poked).
        Action* (*make)(Action** member);
    };
    const Shape shapes[] = {
        {"a move alone", [](Action** m) -> Action* { return *m = MoveBy::create(1.0f, Vec2(90, -30)); }},
        {"a sequence",
         [](Action** m) -> Action* {
             *m = MoveBy::create(1.0f, Vec2(90, -30));
             return Sequence::create({*m, RotateBy::create(0.5f, 45), FadeTo::create(0.5f, 60)});
         }},
        {"a repeated sequence",
         [](Action** m) -> Action* {
             *m = ScaleTo::create(0.8f, 2.0f, 0.5f);
             return RepeatForever::create(
                 Sequence::create({*m, MoveBy::create(0.3f, Vec2(5, 5)), ScaleTo::create(0.4f, 1.0f)}));
         }},
    };
    const double frames[] = {1.0 / 60, 0.05, 1.0 / 30, 0.003, 0.1};
    for (const Shape& shape : shapes)
        for (const Case& c : pokes)
            for (bool packed : {false, true}) {
                SCOPED_TRACE(std::string(shape.name) + ", " + c.name + (packed ? ", packed" : ""));
                std::vector<RefPtr<Node>> others;
                for (int i = 0; packed && i < 9; ++i) {
                    others.emplace_back(Node::create());
                    scene->addChild(others.back().get());
                    others.back()->runAction(RepeatForever::create(RotateBy::create(1.0f, 90)));
                }
                RefPtr<Node> managed(Node::create()), twin(Node::create());
                scene->addChild(managed.get());
                Action *member = nullptr, *twinMember = nullptr;
                Action* whole = managed->runAction(shape.make(&member));
                RefPtr<Action> byHand(shape.make(&twinMember));
                byHand->startWithTarget(twin.get());
                for (int k = 0; k < 90; ++k) {
                    if (k == 12) {
                        for (const RefPtr<Node>& o : others) o->stopAllActions();
                        if (packed) stepFrames(1, 0.0);  // the list is packed at the update's start
                    }
                    if (k == 20) {
                        c.poke(whole, member, managed.get());
                        c.poke(byHand.get(), twinMember, twin.get());
                    }
                    const double dt = frames[k % 5];
                    stepFrames(1, dt);
                    byHand->step(dt);
                    ASSERT_TRUE(standTheSame(managed.get(), twin.get())) << "frame " << k;
                }
                managed->removeFromParent();
                for (const RefPtr<Node>& o : others) o->removeFromParent();
            }
}

// When the running move, turn or fade of a sequence or a repeat ends, the manager may end it and
// start the next member itself instead of stepping the whole action. Either way every member must
// be left as a step of the whole leaves it: done or not, started on the node or stopped, the time
// into the running one (shown by stepping it by hand with no time), the node's values every frame.
// The shapes cover the short way (the next member a timed step with a hot form) and each reason
// to go the long way; the frames, ends that fall exactly on a frame, time carried over, frames
// longer than whole steps and frames of no time.
TEST_F(ActionComposite, TheNextStepStartsAsAStepOfTheWholeActionStartsIt) {
    struct Shape {
        const char* name;
        // The action; every action in it, members of members too, in `parts`.
        Action* (*make)(std::vector<Action*>& parts);
    };
    static auto keep = [](std::vector<Action*>& parts, Action* a) {
        parts.push_back(a);
        return a;
    };
    const Shape shapes[] = {
        {"the bench's repeated six steps",
         [](std::vector<Action*>& p) {
             Action* s = keep(
                 p, Sequence::create({keep(p, MoveBy::create(0.5f, Vec2(40, 25))), keep(p, RotateBy::create(0.5f, 90)),
                                      keep(p, FadeTo::create(0.5f, 80)), keep(p, MoveBy::create(0.5f, Vec2(-40, -25))),
                                      keep(p, RotateBy::create(0.5f, -90)), keep(p, FadeTo::create(0.5f, 255))}));
             return keep(p, RepeatForever::create(s));
         }},
        {"a repeated turn",
         [](std::vector<Action*>& p) { return keep(p, RepeatForever::create(keep(p, RotateBy::create(0.3f, 45)))); }},
        {"a repeated sequence of one move",
         [](std::vector<Action*>& p) {
             return keep(p,
                         RepeatForever::create(keep(p, Sequence::create({keep(p, MoveBy::create(0.2f, Vec2(3, 1)))}))));
         }},
        {"a sequence that ends",
         [](std::vector<Action*>& p) {
             return keep(
                 p, Sequence::create({keep(p, MoveTo::create(0.2f, Vec2(30, 10))), keep(p, RotateTo::create(0.3f, 200)),
                                      keep(p, ScaleTo::create(0.25f, 2, 0.5f)), keep(p, FadeOut::create(0.2f))}));
         }},
        {"the same move twice in a row",
         [](std::vector<Action*>& p) {
             Action* m = keep(p, MoveBy::create(0.25f, Vec2(-6, 9)));
             return keep(p, RepeatForever::create(keep(p, Sequence::create({m, m, keep(p, FadeTo::create(0.1f, 9))}))));
         }},
        {"a next step without a hot form",
         [](std::vector<Action*>& p) {
             return keep(
                 p, RepeatForever::create(keep(
                        p, Sequence::create({keep(p, MoveBy::create(0.2f, Vec2(8, 0))),
                                             keep(p, BezierTo::create(0.3f, {Vec2(0, 40), Vec2(40, 40), Vec2(20, 0)})),
                                             keep(p, FadeTo::create(0.2f, 30))}))));
         }},
        {"an instant, a spawn, a nested sequence and a wait next",
         [](std::vector<Action*>& p) {
             Action* inner =
                 keep(p, Sequence::create({keep(p, RotateBy::create(0.1f, 30)), keep(p, FadeTo::create(0.15f, 90))}));
             Action* both = keep(
                 p, Spawn::create({keep(p, MoveBy::create(0.2f, Vec2(5, 5))), keep(p, ScaleTo::create(0.1f, 1.5f))}));
             return keep(p, RepeatForever::create(keep(
                                p, Sequence::create(
                                       {keep(p, MoveBy::create(0.2f, Vec2(-9, 2))), keep(p, CallFunc::create(nullptr)),
                                        keep(p, RotateBy::create(0.2f, 20)), inner, both,
                                        keep(p, DelayTime::create(0.1f)), keep(p, ScaleTo::create(0.1f, 1.0f))}))));
         }},
        {"an endless move before a turn",
         [](std::vector<Action*>& p) {
             return keep(
                 p,
                 RepeatForever::create(keep(
                     p, Sequence::create({keep(p, MoveBy::create(std::numeric_limits<float>::infinity(), Vec2(5, 5))),
                                          keep(p, RotateBy::create(0.2f, 10))}))));
         }},
        {"steps of no time and steps shorter than a frame",
         [](std::vector<Action*>& p) {
             return keep(p, RepeatForever::create(keep(
                                p, Sequence::create(
                                       {keep(p, MoveBy::create(0.0f, Vec2(1, 0))), keep(p, RotateBy::create(0.005f, 3)),
                                        keep(p, MoveBy::create(0.2f, Vec2(0, 4))), keep(p, FadeTo::create(0.0f, 200)),
                                        keep(p, RotateBy::create(0.01f, -3))}))));
         }},
    };
    struct Frames {
        const char* name;
        std::vector<double> dts;  // in turn
    };
    const Frames frameSets[] = {
        {"steady 1/60 s", {1.0 / 60}},
        {"irregular", {1.0 / 60, 0.0, 0.1, 0.05, 1.0 / 30, 0.25, 0.003, 0.7, 1.0 / 60, 0.15, 0.2, 0.0125}},
        {"long", {0.45, 0.35, 1.3}},
    };
    for (const Shape& shape : shapes)
        for (const Frames& frames : frameSets) {
            SCOPED_TRACE(std::string(shape.name) + ", " + frames.name);
            std::vector<Action*> parts, twinParts;
            RefPtr<Node> managed(Node::create()), twin(Node::create());
            scene->addChild(managed.get());
            Action* whole = managed->runAction(shape.make(parts));
            RefPtr<Action> byHand(shape.make(twinParts));
            byHand->startWithTarget(twin.get());
            ASSERT_EQ(parts.size(), twinParts.size());
            // Held here: a whole that ends is dropped by the manager.
            const std::vector<RefPtr<Action>> held(parts.begin(), parts.end());
            for (int k = 0; k < 200; ++k) {
                const double dt = frames.dts[size_t(k) % frames.dts.size()];
                stepFrames(1, dt);
                byHand->step(dt);
                if (byHand->isDone() && byHand->getTarget()) byHand->stop();  // as the manager does
                ASSERT_TRUE(standTheSame(managed.get(), twin.get())) << "frame " << k;
                ASSERT_EQ(whole->isDone(), byHand->isDone()) << "frame " << k;
                if (k % 7 != 3) continue;
                // Every member as the whole's step leaves it, and the running one's time.
                for (size_t m = 0; m < parts.size(); ++m) {
                    ASSERT_EQ(parts[m]->isDone(), twinParts[m]->isDone()) << "frame " << k << ", part " << m;
                    ASSERT_EQ(parts[m]->getTarget() == managed.get(), twinParts[m]->getTarget() == twin.get())
                        << "frame " << k << ", part " << m;
                }
                ActionInterval* running = whole->activeLeaf();
                ActionInterval* twinRunning = byHand->activeLeaf();
                const auto at = std::find(parts.begin(), parts.end(), running) - parts.begin();
                ASSERT_EQ(at, std::find(twinParts.begin(), twinParts.end(), twinRunning) - twinParts.begin())
                    << "frame " << k;
                if (running) {
                    running->step(0);
                    twinRunning->step(0);
                    ASSERT_TRUE(standTheSame(managed.get(), twin.get())) << "frame " << k << ", running step shown";
                }
            }
            managed->removeFromParent();
        }
}

// A step that ends in the frame its action is removed makes no change once removed, and one that
// has ended and started the next member before the removal leaves the node where that step put it:
// as a twin stepped by hand and stopped at the same point, whichever of the two nodes the manager
// steps first.
TEST_F(ActionComposite, RemovalInTheFrameAStepEndsStopsItWhereItStands) {
    for (bool removerFirst : {true, false}) {
        SCOPED_TRACE(removerFirst ? "removed before its step" : "removed after its step");
        RefPtr<Node> remover(Node::create()), moved(Node::create()), twin(Node::create());
        Action* (*make)() = [] {
            return static_cast<Action*>(RepeatForever::create(Sequence::create(
                {MoveBy::create(0.5f, Vec2(30, 12)), RotateBy::create(0.5f, 90), FadeTo::create(0.5f, 40)})));
        };
        Node* m = moved.get();
        Action* removal = Sequence::create({DelayTime::create(0.5f), CallFunc::create([m] { m->stopAllActions(); })});
        if (removerFirst) {
            scene->addChild(remover.get());
            remover->runAction(removal);
        }
        scene->addChild(moved.get());
        moved->runAction(make());
        if (!removerFirst) {
            scene->addChild(remover.get());
            remover->runAction(removal);
        }
        RefPtr<Action> byHand(make());
        byHand->startWithTarget(twin.get());
        // The move and the delay end in frame 30; the twin takes that frame's step unless the
        // removal comes first.
        for (int k = 0; k < 30; ++k) {
            stepFrames(1);
            if (k < 29 || !removerFirst) byHand->step(1.0 / 60);
        }
        byHand->stop();
        EXPECT_EQ(moved->getNumberOfRunningActions(), 0u);
        EXPECT_TRUE(standTheSame(moved.get(), twin.get()));
        stepFrames(40);
        EXPECT_TRUE(standTheSame(moved.get(), twin.get()));
        remover->removeFromParent();
        moved->removeFromParent();
    }
}

TEST_F(ActionComposite, RunningActionRestartedByHandStartsOver) {
    Action* seq =
        node->runAction(Sequence::create({MoveBy::create(1.0f, Vec2(100, 0)), MoveBy::create(1.0f, Vec2(0, 100))}));
    stepFrames(90);  // halfway through the second move
    EXPECT_EQ(node->getPosition(), Vec2(100, 50));
    seq->startWithTarget(node);  // the first move again, from here
    stepFrames(30);
    EXPECT_EQ(node->getPosition(), Vec2(150, 50));
}

// A sequence inside a repeat, restarted by hand while its second step runs: the node goes on from
// the first step, as a twin stepped by hand only.
TEST_F(ActionComposite, SequenceInsideARepeatRestartedByHandStartsOver) {
    auto make = [](RefPtr<Action>* inner) {
        *inner = Sequence::create({MoveBy::create(0.5f, Vec2(10, 0)), RotateBy::create(0.5f, 90)});
        return RepeatForever::create(inner->get());
    };
    RefPtr<Action> inner, twinInner;
    RefPtr<Node> twin(Node::create());
    node->runAction(make(&inner));
    RefPtr<Action> byHand(make(&twinInner));
    byHand->startWithTarget(twin.get());
    for (int k = 0; k < 70; ++k) {
        if (k == 40) {  // the turn running
            inner->startWithTarget(node);
            twinInner->startWithTarget(twin.get());
        }
        stepFrames(1);
        byHand->step(1.0 / 60);
        ASSERT_TRUE(standTheSame(node, twin.get())) << "frame " << k;
    }
    EXPECT_EQ(node->getPosition(), Vec2(20, 0));  // the move again, from where the first ended
}

TEST_F(ActionComposite, RemovingFromACallbackSkipsTheRemovedActionsInTheSameFrame) {
    // Targets a, b, c in that order; a's callback stops b's actions, removes c and runs a new
    // action on b. Neither b's old actions nor c's step again; b's new one waits for the next frame.
    Node* a = Node::create();
    Node* b = Node::create();
    bool cFreed = false;
    Tracked* c = Tracked::create(&cFreed);
    for (Node* n : {a, b, static_cast<Node*>(c)}) scene->addChild(n);
    a->runAction(Sequence::create({DelayTime::create(0.1f), CallFunc::create([b, c] {
                                       b->stopAllActions();
                                       c->removeFromParent();
                                       b->runAction(MoveBy::create(0.5f, Vec2(0, 30)));
                                   })}));
    b->runAction(MoveBy::create(1.0f, Vec2(60, 0)));
    b->runAction(RotateBy::create(1.0f, 60));
    c->runAction(MoveBy::create(1.0f, Vec2(60, 0)));
    stepFrames(5);
    const Vec2 bAt = b->getPosition();
    const float bTurn = b->getRotation();
    stepFrames(1);
    EXPECT_EQ(b->getPosition(), bAt);
    EXPECT_EQ(b->getRotation(), bTurn);
    EXPECT_TRUE(cFreed);  // dropped by the manager at the end of the frame
    EXPECT_EQ(a->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(b->getNumberOfRunningActions(), 1u);
    stepFrames(30);
    EXPECT_EQ(b->getPosition(), bAt + Vec2(0, 30));
}

TEST_F(ActionComposite, ManyTargetsKeepTheirOwnActionsThroughRemovalsAndReruns) {
    constexpr int kNodes = 300;
    std::vector<RefPtr<Node>> nodes;
    std::vector<RefPtr<Action>> moves;  // held here: a stopped move is run again
    for (int i = 0; i < kNodes; ++i) {
        Node* n = Node::create();
        scene->addChild(n);
        nodes.emplace_back(n);
        n->runAction(RepeatForever::create(RotateBy::create(1.0f, 360)));
        moves.emplace_back(n->runAction(MoveBy::create(1.0f, Vec2(float(i), 0))));
        n->runAction(FadeOut::create(1.0f))->setTag(7);
    }
    stepFrames(6);
    // Kind 0 loses all its actions, kind 1 only its tagged fade, kind 2 its move, which then runs
    // again from where it stopped.
    std::vector<Vec2> at;
    std::vector<float> turn;
    std::vector<uint8_t> alpha;
    for (int i = 0; i < kNodes; ++i) {
        Node* n = nodes[size_t(i)].get();
        at.push_back(n->getPosition());
        turn.push_back(n->getRotation());
        alpha.push_back(n->getOpacity());
        if (i % 3 == 0) n->stopAllActions();
        if (i % 3 == 1) n->stopActionByTag(7);
        if (i % 3 == 2) {
            n->stopAction(moves[size_t(i)].get());
            n->runAction(moves[size_t(i)].get());
        }
    }
    const size_t left[3] = {0, 2, 3};
    for (int i = 0; i < kNodes; ++i) ASSERT_EQ(nodes[size_t(i)]->getNumberOfRunningActions(), left[i % 3]) << i;
    stepFrames(60);
    for (int i = 0; i < kNodes; ++i) {
        const Node* n = nodes[size_t(i)].get();
        const size_t k = size_t(i);
        switch (i % 3) {
            case 0:
                EXPECT_EQ(n->getPosition(), at[k]) << i;
                EXPECT_EQ(n->getRotation(), turn[k]) << i;
                EXPECT_EQ(n->getOpacity(), alpha[k]) << i;
                break;
            case 1:
                EXPECT_EQ(n->getPosition(), Vec2(float(i), 0)) << i;
                EXPECT_NE(n->getRotation(), turn[k]) << i;
                EXPECT_EQ(n->getOpacity(), alpha[k]) << i;
                break;
            default:
                EXPECT_EQ(n->getPosition(), at[k] + Vec2(float(i), 0)) << i;
                EXPECT_NE(n->getRotation(), turn[k]) << i;
                EXPECT_EQ(n->getOpacity(), 0) << i;
        }
    }
    // Tearing the scene down stops everything; the nodes are freed with their last holder.
    scene->removeAllChildren();
    for (const RefPtr<Node>& n : nodes) ASSERT_EQ(n->getNumberOfRunningActions(), 0u);
    for (const RefPtr<Node>& n : nodes) ASSERT_EQ(n->referenceCount(), 1u);
}

// Removals leave places in the manager's list that the next update closes, renumbering the
// entries each target links: every target must still find exactly its own actions afterwards,
// whichever of them (first, middle, last, all) went.
TEST_F(ActionComposite, TargetsFindTheirOwnActionsAfterRemovedOnesArePackedAway) {
    constexpr int kNodes = 240;
    std::vector<RefPtr<Node>> nodes;
    for (int i = 0; i < kNodes; ++i) {
        Node* n = Node::create();
        scene->addChild(n);
        nodes.emplace_back(n);
        n->runAction(RepeatForever::create(RotateBy::create(1.0f, 360)))->setTag(1);
        n->runAction(MoveBy::create(10.0f, Vec2(100, 0)))->setTag(2);
        n->runAction(FadeTo::create(10.0f, 0))->setTag(3);
    }
    stepFrames(2);
    // What each kind keeps: all three; all but its first; all but its middle one; none.
    const std::vector<std::vector<int>> keeps = {{1, 2, 3}, {2, 3}, {1, 3}, {}};
    for (int i = 0; i < kNodes; ++i) {
        Node* n = nodes[size_t(i)].get();
        if (i % 4 == 1) n->stopActionByTag(1);
        if (i % 4 == 2) n->stopActionByTag(2);
        if (i % 4 == 3) n->stopAllActions();
    }
    auto check = [&](const char* when) {
        for (int i = 0; i < kNodes; ++i) {
            const std::vector<int>& keep = keeps[size_t(i % 4)];
            ASSERT_EQ(nodes[size_t(i)]->getNumberOfRunningActions(), keep.size()) << when << " node " << i;
        }
    };
    check("after the removals");
    std::vector<Vec2> at;
    std::vector<float> turn;
    for (const RefPtr<Node>& n : nodes) {
        at.push_back(n->getPosition());
        turn.push_back(n->getRotation());
    }
    stepFrames(1);  // packs the list
    check("after packing");
    for (int i = 0; i < kNodes; ++i) {
        const std::vector<int>& keep = keeps[size_t(i % 4)];
        auto has = [&](int tag) { return std::find(keep.begin(), keep.end(), tag) != keep.end(); };
        const Node* n = nodes[size_t(i)].get();
        EXPECT_EQ(n->getRotation() != turn[size_t(i)], has(1)) << i;
        EXPECT_EQ(n->getPosition() != at[size_t(i)], has(2)) << i;
    }
    // The last action of each target found by its tag, then a new one added to the end of each
    // target's list; packed again, the lists still hold exactly these.
    for (int i = 0; i < kNodes; ++i) {
        Node* n = nodes[size_t(i)].get();
        n->stopActionByTag(3);
        n->runAction(DelayTime::create(5.0f))->setTag(4);
    }
    stepFrames(1);
    for (int i = 0; i < kNodes; ++i) {
        Node* n = nodes[size_t(i)].get();
        std::vector<int> keep = keeps[size_t(i % 4)];
        keep.erase(std::remove(keep.begin(), keep.end(), 3), keep.end());
        ASSERT_EQ(n->getNumberOfRunningActions(), keep.size() + 1) << i;
        for (int tag : keep) n->stopActionByTag(tag);
        ASSERT_EQ(n->getNumberOfRunningActions(), 1u) << i;
        n->stopActionByTag(4);
        ASSERT_EQ(n->getNumberOfRunningActions(), 0u) << i;
    }
    stepFrames(1);
    for (const RefPtr<Node>& n : nodes) ASSERT_EQ(n->getNumberOfRunningActions(), 0u);
}

// ---- Animate ----

class AnimateTest : public ActionComposite {
protected:
    void SetUp() override {
        ActionComposite::SetUp();
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
        texture = Texture::createWithSurface(s, "anim");
        SDL_FreeSurface(s);
        ASSERT_NE(texture.get(), nullptr);
        for (int i = 0; i < 3; ++i) {
            std::string name = "f";
            name += std::to_string(i);  // not "f" + ...: g++ 12 -O2 warns falsely (-Wrestrict) on that
            frames.emplace_back(SpriteFrame::create(texture.get(), Rect(0, 0, float(2 + i), 4), false, {}, {}, name));
        }
        sprite = Sprite::createWithSpriteFrame(frames[2].get());
        scene->addChild(sprite);
    }
    void TearDown() override {
        frames.clear();
        texture.reset();
        ActionComposite::TearDown();
    }
    Animation* animation(float delay, uint32_t loops) {
        std::vector<SpriteFrame*> list;
        for (auto& f : frames) list.push_back(f.get());
        return Animation::createWithSpriteFrames(list, delay, loops);
    }
    int shown() const {
        for (size_t i = 0; i < frames.size(); ++i)
            if (sprite->getSpriteFrame() == frames[i].get()) return int(i);
        return -1;
    }
    RefPtr<Texture> texture;
    std::vector<RefPtr<SpriteFrame>> frames;
    Sprite* sprite = nullptr;
};

TEST_F(AnimateTest, ShowsEachFrameFromItsStartTimeAndKeepsTheLastOne) {
    sprite->runAction(Animate::create(animation(0.1f, 2)));
    EXPECT_EQ(shown(), 0);  // shown as soon as it starts
    // frame shown after k frames of 1/60 s: (k / 6) % 3 while it runs; 0.6 s in all.
    for (int k = 1; k <= 40; ++k) {
        stepFrames(1);
        int expected = k >= 36 ? 2 : (k / 6) % 3;
        ASSERT_EQ(shown(), expected) << "after frame " << k;
    }
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(sprite->getContentSize(), Size(4, 4));  // the last frame's size
}

TEST_F(AnimateTest, EndlessLoopCountNeverEndsAndStaysOnTime) {
    Animate* a = Animate::create(animation(0.5f, 0xffffffffu));
    EXPECT_TRUE(std::isinf(a->duration()));
    sprite->runAction(a);
    // Two hours of 0.25 s frames.
    for (int k = 1; k <= 28800; ++k) {
        stepFrames(1, 0.25);
        ASSERT_EQ(shown(), (k / 2) % 3) << "after frame " << k;
    }
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 1u);
    EXPECT_FALSE(a->isDone());
}

TEST_F(AnimateTest, LargeFiniteLoopCountHasAFiniteDuration) {
    Animate* a = Animate::create(animation(0.5f, 0xfffffffeu));
    EXPECT_DOUBLE_EQ(a->duration(), 0.5 * 3 * double(0xfffffffeu));
    Animate* once = Animate::create(animation(0.1f, 0));  // a count of 0 plays once
    EXPECT_DOUBLE_EQ(once->duration(), 0.1 * 3);
}

TEST_F(AnimateTest, LongFrameJumpsToTheDueFrameAndCarriesIntoTheSequence) {
    sprite->runAction(Sequence::create({Animate::create(animation(0.1f, 1)), note("done")}));
    stepFrames(1, 0.25);
    EXPECT_EQ(shown(), 2);
    EXPECT_TRUE(calls.empty());
    stepFrames(1, 0.05);
    EXPECT_EQ(calls, std::vector<std::string>{"done"});
    EXPECT_EQ(shown(), 2);
}

TEST_F(AnimateTest, NonSpriteTargetIsLeftAlone) {
    node->runAction(Animate::create(animation(0.1f, 1)));
    stepFrames(30);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

}  // namespace
