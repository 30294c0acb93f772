// Scheduler: counts without drift, catch-up, delay, repeat, once, replacement, pausing, safety
// against callbacks that change the schedule, and main-thread work from other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/event/Event.h"
#include "engine/event/EventDispatcher.h"
#include "engine/sched/Scheduler.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

constexpr unsigned kForever = Scheduler::kRepeatForever;

// A scheduler on its own, stepped by hand; targets are plain addresses.
class SchedulerTest : public ::testing::Test {
protected:
    void step(int frames, double dt = 1.0 / 60) {
        for (int i = 0; i < frames; ++i) sched.update(dt);
    }
    Scheduler::Callback counter(int& n, std::vector<float>* dts = nullptr) {
        return [&n, dts](float dt) {
            ++n;
            if (dts) dts->push_back(dt);
        };
    }
    Scheduler sched;
    int a = 0, b = 0;  // targets
};

TEST_F(SchedulerTest, TenthOfASecondFiresOncePerDueTimeWithoutDrift) {
    struct Case {
        double dt;
        int frames;
        int expected;
    };
    const Case cases[] = {
        {1.0 / 60, 60, 10},                             // one second
        {1.0 / 60, 36000, 6000},                        // ten minutes
        {1.0 / 30, 18000, 6000}, {0.013, 46154, 6000},  // 600.002 s
        {0.25, 2400, 6000},                             // two or three calls a frame
        {0.1, 6000, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("dt=" + std::to_string(c.dt));
        Scheduler s;
        int n = 0;
        s.schedule(counter(n), &a, 0.1f, kForever, 0, false, "tick");
        for (int k = 1; k <= c.frames; ++k) s.update(c.dt);
        EXPECT_EQ(n, c.expected);
    }
}

TEST_F(SchedulerTest, EveryFrameOfTenMinutesSeesTheExactCount) {
    int n = 0;
    sched.schedule(counter(n), &a, 0.1f, kForever, 0, false, "tick");
    for (int k = 1; k <= 36000; ++k) {
        sched.update(1.0 / 60);
        ASSERT_EQ(n, k / 6) << "after frame " << k;
    }
}

TEST_F(SchedulerTest, LongFrameCatchesUpPassingTheInterval) {
    int n = 0;
    std::vector<float> dts;
    sched.schedule(counter(n, &dts), &a, 0.1f, kForever, 0, false, "tick");
    sched.update(0.35);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(dts, (std::vector<float>{0.1f, 0.1f, 0.1f}));
    sched.update(0.05);  // 0.4 s
    EXPECT_EQ(n, 4);
    sched.update(0.049);
    EXPECT_EQ(n, 4);
}

TEST_F(SchedulerTest, StalledClockCatchesUpBoundedAndThenRunsOnTime) {
    int n = 0;
    sched.schedule(counter(n), &a, 0.1f, kForever, 0, false, "tick");
    sched.update(1e7);  // a clock that jumped by months: bounded work, the rest skipped
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 100000);
    int before = n;
    sched.update(0.1);
    EXPECT_EQ(n, before + 1);
    sched.update(std::numeric_limits<double>::infinity());  // not a time step at all
    sched.update(-1);
    EXPECT_EQ(n, before + 1);
}

TEST_F(SchedulerTest, DelayMovesTheFirstCallAndTheRestFollowIt) {
    int n = 0;
    sched.schedule(counter(n), &a, 0.1f, kForever, 0.5f, false, "tick");
    step(29);
    EXPECT_EQ(n, 0);
    step(1);  // 0.5 s
    EXPECT_EQ(n, 1);
    step(30);  // 1.0 s: 0.5, 0.6, ..., 1.0
    EXPECT_EQ(n, 6);
}

TEST_F(SchedulerTest, RepeatCountsFurtherCallsAfterTheFirst) {
    int n = 0;
    sched.schedule(counter(n), &a, 0.1f, 2, 0, false, "tick");
    step(600);
    EXPECT_EQ(n, 3);
    EXPECT_FALSE(sched.isScheduled("tick", &a));
    // In one long frame too.
    int m = 0;
    sched.schedule(counter(m), &a, 0.1f, 4, 0, false, "burst");
    sched.update(10);
    EXPECT_EQ(m, 5);
}

TEST_F(SchedulerTest, ScheduleOnceFiresOnceAfterItsDelay) {
    int n = 0, now = 0;
    sched.scheduleOnce(counter(n), &a, 0.2f, false, "jump");
    sched.scheduleOnce(counter(now), &a, 0, false, "now");
    step(1);
    EXPECT_EQ(now, 1);
    step(10);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(sched.isScheduled("jump", &a));
    step(1);  // 0.2 s
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(sched.isScheduled("jump", &a));
    step(100);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(now, 1);
}

TEST_F(SchedulerTest, IntervalZeroFiresEveryFrameWithTheFrameStep) {
    int n = 0;
    std::vector<float> dts;
    sched.schedule(counter(n, &dts), &a, 0, kForever, 0, false, "frame");
    sched.update(0.5);
    sched.update(0.25);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(dts, (std::vector<float>{0.5f, 0.25f}));
}

TEST_F(SchedulerTest, ReschedulingTheSameKeyReplacesItAndStartsOver) {
    int first = 0, second = 0, other = 0;
    sched.schedule(counter(first), &a, 0.1f, kForever, 0, false, "tick");
    sched.schedule(counter(other), &b, 0.1f, kForever, 0, false, "tick");  // another target
    step(3);                                                               // 0.05 s
    sched.schedule(counter(second), &a, 0.1f, kForever, 0, false, "tick");
    step(3);  // 0.1 s: the old one would fire now
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(other, 1);
    step(3);  // 0.15 s: 0.1 s after the new start
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0);
}

TEST_F(SchedulerTest, CallbackRescheduleOfItsOwnKeyNeverFiresTwiceATick) {
    int n = 0;
    std::function<void(float)> cb = [&](float) {
        ++n;
        sched.schedule(cb, &a, 0.1f, kForever, 0, false, "tick");
    };
    sched.schedule(cb, &a, 0.1f, kForever, 0, false, "tick");
    sched.update(1.0);  // the first call replaces the entry; the new one starts counting next frame
    EXPECT_EQ(n, 1);
    sched.update(0.1);
    EXPECT_EQ(n, 2);
}

TEST_F(SchedulerTest, CallbackUnschedulingItselfStopsEvenWithinACatchUp) {
    int n = 0;
    sched.schedule(
        [&](float) {
            if (++n == 3) sched.unschedule("tick", &a);
        },
        &a, 0.1f, kForever, 0, false, "tick");
    sched.update(1.0);
    EXPECT_EQ(n, 3);
    EXPECT_FALSE(sched.isScheduled("tick", &a));
    sched.update(1.0);
    EXPECT_EQ(n, 3);
}

TEST_F(SchedulerTest, CallbackMayUnscheduleOthersAndScheduleNewOnes) {
    int victim = 0, late = 0, n = 0;
    sched.schedule(
        [&](float) {
            ++n;
            sched.unscheduleAllForTarget(&b);
            sched.schedule(counter(late), &a, 0, kForever, 0, false, "late");
        },
        &a, 0.1f, 0, 0, false, "killer");
    sched.schedule(counter(victim), &b, 0.1f, kForever, 0, false, "victim");
    step(6);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(victim, 0);  // unscheduled before its turn in the same frame
    EXPECT_EQ(late, 0);    // scheduled during the update: counts from the next one
    step(1);
    EXPECT_EQ(late, 1);
}

TEST_F(SchedulerTest, PausedTargetsNeitherFireNorAccumulate) {
    int n = 0, m = 0;
    sched.schedule(counter(n), &a, 0.1f, kForever, 0, false, "tick");
    sched.schedule(counter(m), &b, 0.1f, kForever, 0, false, "tick");
    step(3);  // 0.05 s
    sched.pauseTarget(&a);
    EXPECT_TRUE(sched.isTargetPaused(&a));
    step(600);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(m, 100);
    sched.resumeTarget(&a);
    step(2);  // 0.0833 s of its own time
    EXPECT_EQ(n, 0);
    step(1);  // 0.1 s
    EXPECT_EQ(n, 1);
}

TEST_F(SchedulerTest, InitialPauseStateAppliesOnlyToATargetWithoutEntries) {
    int n = 0, m = 0;
    sched.schedule(counter(n), &a, 0.1f, kForever, 0, true, "first");
    sched.schedule(counter(m), &a, 0.1f, kForever, 0, false, "second");  // the target stays paused
    step(60);
    EXPECT_EQ(n + m, 0);
    sched.resumeTarget(&a);
    step(60);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(m, 10);
    // Pausing a target with no entries leaves no trace behind.
    sched.pauseTarget(&b);
    EXPECT_FALSE(sched.isTargetPaused(&b));
    sched.unscheduleAll();
    EXPECT_FALSE(sched.isScheduled("first", &a));
    EXPECT_FALSE(sched.isTargetPaused(&a));
}

TEST_F(SchedulerTest, WorkFromOtherThreadsRunsAtTheStartOfTheNextUpdate) {
    std::vector<int> order;
    sched.schedule([&](float) { order.push_back(-1); }, &a, 0, kForever, 0, false, "frame");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) sched.performInMainThread([&order, t] { order.push_back(t); });
        });
    for (auto& th : threads) th.join();
    sched.performInMainThread([&] {
        // Queued from queued work: the update after.
        sched.performInMainThread([&] { order.push_back(99); });
    });
    sched.update(0.01);
    ASSERT_EQ(order.size(), 1001u);
    EXPECT_EQ(order.back(), -1);  // callbacks after the queued work
    sched.update(0.01);
    ASSERT_EQ(order.size(), 1003u);
    EXPECT_EQ(order[1001], 99);
}

TEST_F(SchedulerTest, CallbackWithoutFunctionIsRefused) {
    sched.schedule(Scheduler::Callback(), &a, 0.1f, kForever, 0, false, "none");
    EXPECT_FALSE(sched.isScheduled("none", &a));
    step(10);
}

// ---- many targets ----

// Forty targets with two keys each, scheduled in turn (t0.a t0.b t1.a ...), every call written
// down as "t<n>.<key>"; before them, optionally, a callback of another target that runs a given
// change in its first call (so from inside the update, before the others' turn).
class ManyTargets : public ::testing::Test {
protected:
    static constexpr int kTargets = 40;
    static std::string name(int t, const std::string& key) { return "t" + std::to_string(t) + "." + key; }
    Scheduler::Callback record(int t, const std::string& key) {
        return [this, t, key](float) { calls.push_back(name(t, key)); };
    }
    void scheduleAll(std::function<void()> firstCall = nullptr) {
        if (firstCall)
            sched->schedule(
                [this, firstCall, done = false](float) mutable {
                    calls.push_back("first");
                    if (!done) firstCall();
                    done = true;
                },
                &other, 0, kForever, 0, false, "first");
        for (int t = 0; t < kTargets; ++t)
            for (const char* key : {"a", "b"}) sched->schedule(record(t, key), &targets[t], 0, kForever, 0, false, key);
    }
    // The calls of one frame.
    std::vector<std::string> frame() {
        calls.clear();
        sched->update(1.0 / 60);
        return calls;
    }
    std::unique_ptr<Scheduler> sched = std::make_unique<Scheduler>();
    int targets[kTargets] = {};
    int other = 0;
    std::vector<std::string> calls;
};

TEST_F(ManyTargets, UnschedulingSomeTargetsLeavesTheOthersCallsAndOrder) {
    std::vector<int> odd, even, allButTwo;
    for (int t = 0; t < kTargets; ++t) {
        (t % 2 ? odd : even).push_back(t);
        if (t != 3 && t != 30) allButTwo.push_back(t);
    }
    struct Case {
        const char* what;
        std::vector<int> gone;  // targets unscheduled
        bool oneKey;            // only key "a" of each (else all of the target's)
        bool inUpdate;          // from inside a callback that runs before theirs
    } cases[] = {
        {"none", {}, false, false},
        {"one in the middle", {17}, false, false},
        {"the first and the last", {0, kTargets - 1}, false, false},
        {"every other one (the list is compacted)", even, false, false},
        {"all but two", allButTwo, false, false},
        {"one key of several", {1, 5, 9, 13, 21, 22, 23, 30}, true, false},
        {"one in the middle, in the update", {17}, false, true},
        {"every other one, in the update", odd, false, true},
        {"one key of several, in the update",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sched = std::make_unique<Scheduler>();
        auto isGone = [&](int t, const std::string& key) {
            return std::find(c.gone.begin(), c.gone.end(), t) != c.gone.end() && (!c.oneKey || key == "a");
        };
        std::vector<std::string> expected;
        if (c.inUpdate) expected.push_back("first");
        for (int t = 0; t < kTargets; ++t)
            for (const char* key : {"a", "b"})
                if (!isGone(t, key)) expected.push_back(name(t, key));
        auto drop = [this, &c] {
            for (int t : c.gone) {
                if (c.oneKey)
                    sched->unschedule("a", &targets[t]);
                else
                    sched->unscheduleAllForTarget(&targets[t]);
            }
        };
        scheduleAll(c.inUpdate ? std::function<void()>(drop) : nullptr);
        if (!c.inUpdate) drop();
        EXPECT_EQ(frame(), expected);
        for (int t = 0; t < kTargets; ++t)
            for (const char* key : {"a", "b"})
                EXPECT_EQ(sched->isScheduled(key, &targets[t]), !isGone(t, key)) << name(t, key);
        EXPECT_EQ(frame(), expected);  // and so on, frame after frame
        // A target unscheduled and scheduled again runs after all the others.
        if (c.gone.empty()) continue;
        const int back = c.gone.front();
        sched->schedule(record(back, "a"), &targets[back], 0, kForever, 0, false, "a");
        expected.push_back(name(back, "a"));
        EXPECT_EQ(frame(), expected);
    }
}

TEST_F(ManyTargets, ReschedulingAKeyAmongManyReplacesItAndMovesItLast) {
    scheduleAll();
    frame();
    for (int round = 0; round < 3; ++round) sched->schedule(record(5, "a"), &targets[5], 0, kForever, 0, false, "a");
    std::vector<std::string> expected;
    for (int t = 0; t < kTargets; ++t)
        for (const char* key : {"a", "b"})
            if (t != 5 || key[0] != 'a') expected.push_back(name(t, key));
    expected.push_back("t5.a");
    EXPECT_EQ(frame(), expected);
    EXPECT_EQ(frame(), expected);
}

TEST_F(ManyTargets, PausingOneTargetLeavesTheOthersRunning) {
    scheduleAll();
    sched->pauseTarget(&targets[7]);
    std::vector<std::string> got = frame();
    EXPECT_EQ(got.size(), 2u * kTargets - 2);
    EXPECT_EQ(std::count(got.begin(), got.end(), "t7.a"), 0);
    EXPECT_TRUE(sched->isTargetPaused(&targets[7]));
    EXPECT_FALSE(sched->isTargetPaused(&targets[8]));
    sched->unscheduleAllForTarget(&targets[7]);
    EXPECT_FALSE(sched->isTargetPaused(&targets[7]));  // the record went with its entries
    // Its next schedule says again whether it starts paused.
    sched->schedule(record(7, "c"), &targets[7], 0, kForever, 0, false, "c");
    got = frame();
    EXPECT_EQ(got.size(), 2u * kTargets - 1);
    EXPECT_EQ(got.back(), "t7.c");
}

// An unscheduled callback lets go of what it captured as soon as it is unscheduled, or, when that
// happens during an update, when the update ends; not at some later tidying of the list.
TEST_F(ManyTargets, UnscheduledCallbacksLetGoOfWhatTheyCaptured) {
    scheduleAll();
    auto hold = [&](int t, const char* key, std::function<void()> then = nullptr) {
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> weak = token;
        sched->schedule(
            [token, then](float) {
                if (then) then();
            },
            &targets[t], 0, kForever, 0, false, key);
        return weak;
    };
    std::weak_ptr<int> byKey = hold(3, "held"), byTarget = hold(4, "held"), replaced = hold(5, "held");
    sched->unschedule("held", &targets[3]);
    EXPECT_TRUE(byKey.expired());
    sched->unscheduleAllForTarget(&targets[4]);
    EXPECT_TRUE(byTarget.expired());
    hold(5, "held");  // replaces it
    EXPECT_TRUE(replaced.expired());

    std::weak_ptr<int> self;
    bool aliveInCall = false;
    self = hold(6, "self", [&] {
        sched->unschedule("self", &targets[6]);
        aliveInCall = !self.expired();
    });
    frame();
    EXPECT_TRUE(aliveInCall);
    EXPECT_TRUE(self.expired());
    EXPECT_FALSE(sched->isScheduled("self", &targets[6]));
}

// ---- through nodes and the director ----

class SchedulerNodes : public ::testing::Test {
protected:
    void SetUp() override {
        bootHeadless();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
    }
    void TearDown() override {
        Director::reset();
        ReleasePool::drain();
    }
    Scene* scene = nullptr;
};

TEST_F(SchedulerNodes, NodeOutsideTheSceneWaitsAndRunsOnceAdded) {
    RefPtr<Node> node(Node::create());
    int n = 0;
    node->schedule([&](float) { ++n; }, 0.1f, "tick");
    stepSeconds(1);
    EXPECT_EQ(n, 0);
    scene->addChild(node.get());
    stepSeconds(1);
    EXPECT_EQ(n, 10);
    node->removeFromParentAndCleanup(false);
    stepSeconds(1);
    EXPECT_EQ(n, 10);
    scene->addChild(node.get());
    stepSeconds(0.5);
    EXPECT_EQ(n, 15);
    node->removeFromParent();  // with cleanup: gone for good
    EXPECT_FALSE(node->isScheduled("tick"));
}

TEST_F(SchedulerNodes, CallbackMayRemoveItsNodeOrReplaceTheScene) {
    Node* node = Node::create();
    scene->addChild(node);
    int removed = 0, replaced = 0;
    node->schedule(
        [&, node](float) {
            ++removed;
            node->removeFromParent();
        },
        0.1f, "remove");
    Node* other = Node::create();
    scene->addChild(other);
    other->schedule(
        [&](float) {
            ++replaced;
            Director::getInstance()->replaceScene(Scene::create());
        },
        0.2f, "replace");
    stepSeconds(2);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(replaced, 1);
    EXPECT_NE(Director::getInstance()->getRunningScene(), scene);
}

// Nodes torn down among many: their callbacks go for good (also those due in the frame that removes
// them), the others keep their calls and their order, and a node added again runs again.
class SchedulerCrowd : public SchedulerNodes {
protected:
    static constexpr int kNodes = 40;
    // A first node whose every-frame callback runs `hook` (once) before any other callback of the
    // frame, then kNodes nodes on a fresh layer, each with an every-frame "tick" that records its
    // name; every fifth one also has a "tock", scheduled just after its tick. The nodes are kept
    // here, so that removed ones can be added again.
    void build() {
        first = Node::create();
        scene->addChild(first);
        first->schedule(
            [this](float) {
                if (auto h = std::move(hook)) h();
                hook = nullptr;
            },
            0, "first");
        layer = Node::create();
        scene->addChild(layer);
        nodes.clear();
        for (int i = 0; i < kNodes; ++i) {
            nodes.emplace_back(Node::create());
            layer->addChild(nodes.back().get());
            give(i, "tick");
            if (i % 5 == 0) give(i, "tock");
        }
    }
    void give(int i, const std::string& key) {
        nodes[size_t(i)]->schedule([this, i, key](float) { calls.push_back(name(i, key)); }, 0, key);
    }
    static std::string name(int i, const std::string& key) { return "n" + std::to_string(i) + "." + key; }
    // The calls one frame makes.
    std::vector<std::string> frame() {
        calls.clear();
        stepFrames(1);
        return calls;
    }
    // The calls of the nodes `order`, each in its own order of scheduling.
    static std::vector<std::string> expected(const std::vector<int>& order) {
        std::vector<std::string> out;
        for (int i : order) {
            out.push_back(name(i, "tick"));
            if (i % 5 == 0) out.push_back(name(i, "tock"));
        }
        return out;
    }
    Node* first = nullptr;
    Node* layer = nullptr;
    std::function<void()> hook;
    std::vector<RefPtr<Node>> nodes;
    std::vector<std::string> calls;
};

TEST_F(SchedulerCrowd, RemovedNodesAreNeverCalledAndTheOthersKeepTheirOrder) {
    std::vector<int> all, firstHalf, everyOther, lastHalf, allButEnds;
    for (int i = 0; i < kNodes; ++i) {
        all.push_back(i);
        (i < kNodes / 2 ? firstHalf : lastHalf).push_back(i);
        if (i % 2) everyOther.push_back(i);
        if (i != 0 && i != kNodes - 1) allButEnds.push_back(i);
    }
    const std::vector<int> backwards(lastHalf.rbegin(), lastHalf.rend());
    struct Case {
        const char* what;
        std::vector<int> gone;  // removed, in this order
        bool inUpdate;          // by the first callback of a frame, in which all of theirs are due
        bool cleanup;
    } cases[] = {
        {"the first half, from the front", firstHalf, false, true},
        {"every other one", everyOther, false, true},
        {"the last half, from the back", backwards, false, true},
        {"all but the first and the last", allButEnds, false, true},
        {"all", all, false, true},
        {"every other one, in the update", everyOther, true, true},
        {"the first half, in the update", firstHalf, true, true},
        {"all, in the update", all, true, true},
        {"every other one, without cleanup", everyOther, false, false},
        {"the last half from the back, without cleanup, in the update", backwards, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        std::vector<int> stay;
        for (int i : all)
            if (std::find(c.gone.begin(), c.gone.end(), i) == c.gone.end()) stay.push_back(i);
        auto remove = [this, &c] {
            for (int i : c.gone) nodes[size_t(i)]->removeFromParentAndCleanup(c.cleanup);
        };
        EXPECT_EQ(frame(), expected(all));

        if (c.inUpdate)
            hook = remove;
        else
            remove();
        EXPECT_EQ(frame(), expected(stay));
        for (int i : c.gone) EXPECT_EQ(nodes[size_t(i)]->isScheduled("tick"), !c.cleanup) << i;
        EXPECT_EQ(frame(), expected(stay));  // and so on, once the lists are tidied

        // Added again: a node removed with cleanup has nothing left, and what it is given now runs
        // after everything else; one removed without cleanup runs again in its old place.
        for (int i : c.gone) {
            layer->addChild(nodes[size_t(i)].get());
            if (c.cleanup) give(i, "again");
        }
        std::vector<std::string> want = expected(c.cleanup ? stay : all);
        if (c.cleanup)
            for (int i : c.gone) want.push_back(name(i, "again"));
        EXPECT_EQ(frame(), want);

        // The whole layer at once, with the scene's first node still running.
        layer->removeFromParent();
        EXPECT_TRUE(frame().empty());
        for (const RefPtr<Node>& n : nodes) EXPECT_FALSE(n->isScheduled("tick"));
        EXPECT_TRUE(first->isScheduled("first"));
        first->removeFromParent();
    }
}

// Nodes freed as they are removed, in a large run and then in small ones, while new nodes take
// their memory and their places in the scheduler's records: every frame calls exactly the live
// nodes' callbacks, in the order they were scheduled.
TEST_F(SchedulerNodes, NodesFreedAndMadeInTurnKeepTheirOwnCallbacks) {
    std::vector<std::pair<Node*, int>> live;  // node and its number, in the order scheduled
    std::vector<int> calls;
    int made = 0;
    auto make = [&](int count) {
        for (int k = 0; k < count; ++k) {
            Node* n = Node::create();
            scene->addChild(n);
            const int id = made++;
            n->schedule([&calls, id](float) { calls.push_back(id); }, 0, "tick");
            live.emplace_back(n, id);
        }
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        calls.clear();
        stepFrames(1);
        std::vector<int> want;
        for (const auto& [n, id] : live) want.push_back(id);
        EXPECT_EQ(calls, want);
    };
    auto removeAt = [&](size_t at) {
        live[at].first->removeFromParent();  // its last owner: freed here
        live.erase(live.begin() + long(at));
    };
    make(300);
    check("made");
    for (int k = 0; k < 200; ++k) removeAt(size_t(k) * 7 % live.size());
    check("two thirds removed, here and there");
    make(150);  // into the freed places
    check("made again");
    while (live.size() > 40) removeAt(0);
    check("removed from the front");
    make(5);
    for (size_t at = 0; at < live.size(); at += 3) removeAt(at);
    check("every third");
    while (!live.empty()) removeAt(live.size() - 1);
    check("none left");
    make(3);
    check("a new start");
}

// A node kept through an engine restart holds the places its records had in the old scheduler and
// dispatcher; the new ones hand those places to other nodes. The kept node must not take their
// records for its own.
TEST_F(SchedulerNodes, NodeKeptThroughARestartDoesNotTakeAnotherNodesRecords) {
    RefPtr<Node> kept(Node::create());
    scene->addChild(kept.get());
    int keptCalls = 0;
    kept->schedule([&](float) { ++keptCalls; }, 0, "tick");
    RefPtr<EventListenerTouchOneByOne> keptListener(EventListenerTouchOneByOne::create());
    keptListener->onTouchBegan = [](Touch*, Event*) { return false; };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keptListener.get(),
                                                                                          kept.get());
    kept->removeFromParentAndCleanup(false);  // keeps its callback and listener
    Director::reset();
    ReleasePool::drain();
    EXPECT_FALSE(keptListener->isRegistered());

    bootHeadless();
    scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    EventDispatcher* input = Director::getInstance()->getEventDispatcher();
    Node* other = Node::create();  // the first records of the new scheduler and dispatcher
    scene->addChild(other);
    int otherCalls = 0;
    other->schedule([&](float) { ++otherCalls; }, 0, "tick");
    bool otherAsked = false;
    auto* otherListener = EventListenerTouchOneByOne::create();
    otherListener->onTouchBegan = [&](Touch*, Event*) {
        otherAsked = true;
        return false;
    };
    input->addEventListenerWithSceneGraphPriority(otherListener, other);

    EXPECT_FALSE(kept->isScheduled("tick"));
    kept->unscheduleAllCallbacks();
    kept->cleanup();
    scene->addChild(kept.get());
    stepFrames(2);
    EXPECT_EQ(keptCalls, 0);
    EXPECT_EQ(otherCalls, 2);
    EXPECT_TRUE(other->isScheduled("tick"));
    EXPECT_TRUE(otherListener->isRegistered());
    input->touchBegan(0, Vec2());
    EXPECT_TRUE(otherAsked);

    // The kept node gets records of its own.
    kept->schedule([&](float) { ++keptCalls; }, 0, "tick");
    stepFrames(1);
    EXPECT_EQ(keptCalls, 1);
    EXPECT_EQ(otherCalls, 3);
    kept->removeFromParent();
    stepFrames(1);
    EXPECT_EQ(keptCalls, 1);
    EXPECT_EQ(otherCalls, 4);
}

// Pausing goes with the node's place in the scene: a node outside the running scene neither fires
// nor counts time, however its entries and those of others came and went.
TEST_F(SchedulerNodes, PauseAndResumeFollowTheNodeThroughRemovals) {
    Node* a = Node::create();
    Node* b = Node::create();
    scene->addChild(a);
    scene->addChild(b);
    int na = 0, nb = 0;
    a->schedule([&](float) { ++na; }, 0.5f, "half");
    b->schedule([&](float) { ++nb; }, 0.5f, "half");
    stepSeconds(0.25);
    a->retain();
    a->removeFromParentAndCleanup(false);  // paused at 0.25 s of its own time
    stepSeconds(1);
    b->unschedule("half");  // b's record goes; a's stays paused
    b->schedule([&](float) { ++nb; }, 0.5f, "half");
    stepSeconds(1);
    EXPECT_EQ(na, 0);
    EXPECT_EQ(nb, 4);  // 0.5 and 1 s, then 0.5 and 1 s of the new one
    scene->addChild(a);
    a->release();
    stepSeconds(0.25);  // 0.5 s of its own time
    EXPECT_EQ(na, 1);
    // A node that has no entries while it is outside the scene starts paused when given one.
    a->removeFromParent();
    RefPtr<Node> c(Node::create());
    int nc = 0;
    c->schedule([&](float) { ++nc; }, 0, "frame");
    stepFrames(3);
    EXPECT_EQ(nc, 0);
    scene->addChild(c.get());
    stepFrames(3);
    EXPECT_EQ(nc, 3);
}

}  // namespace
