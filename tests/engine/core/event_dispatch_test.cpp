// Event dispatcher: touch claiming and swallowing across layers, draw-order priority, fixed
// priorities, touch ids, cancelling, keys, and handlers that change the tree while they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/event/Event.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"

using namespace engine;

namespace {

// Drives the engine's event dispatcher by hand, with no window, and compares the calls its
// listeners record with an expected sequence. Each test starts from a running scene with two
// sibling layers. The helpers build listeners whose handlers append "name:phase" to one shared
// log, and the test then feeds touches or keys straight into the dispatcher. Because the handlers
// and the test share that log, its order is the order of the calls. A test with several parts
// clears the log between them and goes on with a fresh finger id, so that a touch left open
// earlier does not mix in.
class EventTest : public ::testing::Test {
protected:
    // The boot comes first because the scene, the running state and the dispatcher all depend on
    // the Director it sets up. The scene runs before the layers are added, so both layers are
    // running as soon as they have a parent.
    void SetUp() override {
        bootHeadless();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        dispatcher = Director::getInstance()->getEventDispatcher();
        lower = Layer::create();
        upper = Layer::create();
        scene->addChild(lower);
        scene->addChild(upper);  // same z, added later: drawn later
    }
    // The pool is drained after the reset, so objects that a test created without stepping a frame
    // are let go before the next test boots.
    void TearDown() override {
        Director::reset();
        ReleasePool::drain();
    }

    // A touch listener on `node` that records its calls as "name:phase".
    EventListenerTouchOneByOne* touchListener(Node* node, const std::string& name, bool claim, bool swallow) {
        auto* l = EventListenerTouchOneByOne::create();
        // Swallowing takes effect together with a claim: a listener with this flag set that
        // refuses the touch still lets it pass to the ones below.
        l->setSwallowTouches(swallow);
        // The name and the claim are captured by value because the handler outlives this call. The
        // returned value is the claim itself and decides whether the later phases of this finger
        // come here.
        l->onTouchBegan = [this, name, claim](Touch*, Event*) {
            log.push_back(name + ":began");
            return claim;
        };
        l->onTouchMoved = [this, name](Touch*, Event*) { log.push_back(name + ":moved"); };
        l->onTouchEnded = [this, name](Touch*, Event*) { log.push_back(name + ":ended"); };
        l->onTouchCancelled = [this, name](Touch*, Event*) { log.push_back(name + ":cancelled"); };
        // With a null node the listener is returned unregistered, so that the caller can give it a
        // fixed priority instead.
        if (node) dispatcher->addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }
    EventListenerKeyboard* keyListener(Node* node, const std::string& name) {
        auto* l = EventListenerKeyboard::create();
        // The key code is part of the entry, so a press of the back key on "panel" reads
        // "panel:down6".
        l->onKeyPressed = [this, name](int code, Event*) { log.push_back(name + ":down" + std::to_string(code)); };
        l->onKeyReleased = [this, name](int code, Event*) { log.push_back(name + ":up" + std::to_string(code)); };
        if (node) dispatcher->addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }
    using Log = std::vector<std::string>;

    // The fixture holds plain pointers and owns nothing: the layers belong to the scene. A test
    // that removes a layer for good must not use its pointer afterwards.
    Scene* scene = nullptr;
    EventDispatcher* dispatcher = nullptr;
    Layer* lower = nullptr;
    Layer* upper = nullptr;
    Log log;
};

// Both layers claim and neither swallows, so both become claimers of finger 0 and hear every later
// phase, in the same order in which they were asked.
TEST_F(EventTest, LayerDrawnLaterIsAskedFirstAndClaimersGetTheRest) {
    // The lower layer registers first, so an order taken from registration would give the reverse
    // of what is expected below.
    touchListener(lower, "lower", true, false);
    touchListener(upper, "upper", true, false);
    dispatcher->touchBegan(0, Vec2(10, 10));
    dispatcher->touchMoved(0, Vec2(12, 10));
    dispatcher->touchEnded(0, Vec2(14, 10));
    EXPECT_EQ(log, (Log{"upper:began", "lower:began", "upper:moved", "lower:moved", "upper:ended", "lower:ended"}));
}

// Differs from the case without swallowing by one flag on the upper layer. Its claim ends the
// round of began calls, so the lower layer is not asked, is no claimer, and gets neither the move
// nor the end.
TEST_F(EventTest, SwallowingClaimHidesTheTouchFromListenersBelow) {
    touchListener(lower, "lower", true, false);
    touchListener(upper, "upper", true, true);
    dispatcher->touchBegan(0, Vec2(10, 10));
    dispatcher->touchMoved(0, Vec2(11, 10));
    dispatcher->touchEnded(0, Vec2(12, 10));
    EXPECT_EQ(log, (Log{"upper:began", "upper:moved", "upper:ended"}));
}

TEST_F(EventTest, UnclaimedTouchPassesOnAndOnlyTheClaimerFollowsIt) {
    // The listener is kept so that its began handler can be exchanged further down while it stays
    // registered.
    auto* low = touchListener(lower, "lower", true, true);
    touchListener(upper, "upper", false, true);  // swallowing, but it does not claim
    dispatcher->touchBegan(0, Vec2(10, 10));
    dispatcher->touchMoved(0, Vec2(11, 10));
    dispatcher->touchEnded(0, Vec2(12, 10));
    EXPECT_EQ(log, (Log{"upper:began", "lower:began", "lower:moved", "lower:ended"}));
    // A touch nobody claims goes no further than its began.
    log.clear();
    // With this handler both layers refuse, so finger 1 has no claimer and its moved and ended
    // calls reach nobody.
    low->onTouchBegan = [this](Touch*, Event*) {
        log.push_back("lower:began");
        return false;
    };
    dispatcher->touchBegan(1, Vec2(1, 1));
    dispatcher->touchMoved(1, Vec2(2, 2));
    dispatcher->touchEnded(1, Vec2(2, 2));
    EXPECT_EQ(log, (Log{"upper:began", "lower:began"}));
}

// Priority is the draw order read backwards. A node's children with negative z are drawn before
// the node and the others after it, so the drawing runs scene, lower, back, a1, a, a2, b, and the
// asking runs from b to scene. The upper layer is on that path too but has no listener here.
TEST_F(EventTest, PriorityFollowsTheDrawOrderOfTheWholeTree) {
    // Draw order: back (z -5), a1 (z -1 under a), a, a2 (z 1 under a), b; the scene first of all.
    Node* a = Node::create();
    Node* b = Node::create();
    Node* back = Node::create();
    Node* a1 = Node::create();
    Node* a2 = Node::create();
    // Nodes a and b share z 0, so the order of adding decides between them: b is drawn later and
    // asked earlier.
    upper->addChild(a);
    upper->addChild(b);
    upper->addChild(back, -5);
    // a2 is added before a1, so here z and not the order of adding must put a1 behind a2.
    a->addChild(a2, 1);
    a->addChild(a1, -1);
    // The listeners are registered in a scrambled order, and none of them claims, so all seven are
    // asked and the log shows the full order.
    for (auto [node, name] : std::vector<std::pair<Node*, std::string>>{
             {a1, "a1"}, {scene, "scene"}, {b, "b"}, {back, "back"}, {a, "a"}, {a2, "a2"}, {lower, "lower"}})
        touchListener(node, name, false, false);
    dispatcher->touchBegan(0, Vec2());
    EXPECT_EQ(log, (Log{"b:began", "a2:began", "a:began", "a1:began", "back:began", "lower:began", "scene:began"}));

    // Changing z re-orders at the next dispatch.
    log.clear();
    // At z 10 the lower layer is drawn after the whole subtree of the upper one and is asked
    // first. At z -10 b falls behind back, which has z -5, and only the scene is asked after it.
    lower->setLocalZOrder(10);
    b->setLocalZOrder(-10);
    dispatcher->touchBegan(1, Vec2());
    EXPECT_EQ(log, (Log{"lower:began", "a2:began", "a:began", "a1:began", "back:began", "b:began", "scene:began"}));
}

// Negative fixed priorities go before the scene graph and positive ones after it, in ascending
// order within each group: -5, -1, graph, 1, 2. They are registered out of that order, so the
// dispatcher has to sort them.
TEST_F(EventTest, FixedPrioritiesComeBeforeOrAfterTheSceneGraph) {
    touchListener(upper, "graph", false, false);
    dispatcher->addEventListenerWithFixedPriority(touchListener(nullptr, "after2", false, false), 2);
    dispatcher->addEventListenerWithFixedPriority(touchListener(nullptr, "before-1", false, false), -1);
    dispatcher->addEventListenerWithFixedPriority(touchListener(nullptr, "after1", false, false), 1);
    dispatcher->addEventListenerWithFixedPriority(touchListener(nullptr, "before-5", false, false), -5);
    auto* zero = touchListener(nullptr, "zero", false, false);
    dispatcher->addEventListenerWithFixedPriority(zero, 0);  // reserved: refused
    // A refused listener stays unregistered, which is also why "zero" is missing from the log
    // below.
    EXPECT_FALSE(zero->isRegistered());
    dispatcher->touchBegan(0, Vec2());
    EXPECT_EQ(log, (Log{"before-5:began", "before-1:began", "graph:began", "after1:began", "after2:began"}));
}

TEST_F(EventTest, EachFingerHasItsOwnClaimers) {
    // The flag passed as the claim has no effect once the began handler is replaced, but
    // swallowing stays on. Finger 1 therefore stops at the upper layer, while finger 2 is refused
    // there and goes on to the lower one.
    auto* up = touchListener(upper, "upper", false, true);
    up->onTouchBegan = [this](Touch* t, Event*) {
        log.push_back("upper:began" + std::to_string(t->getId()));
        return t->getId() == 1;  // claims finger 1 only
    };
    touchListener(lower, "lower", true, true);
    dispatcher->touchBegan(1, Vec2());
    dispatcher->touchBegan(2, Vec2());
    // The moves come in the opposite order to the began calls. Claimers are looked up by finger
    // id, so finger 2 reaches the lower layer alone and finger 1 the upper layer alone.
    dispatcher->touchMoved(2, Vec2(1, 0));
    dispatcher->touchMoved(1, Vec2(1, 0));
    dispatcher->touchEnded(1, Vec2(1, 0));
    dispatcher->touchMoved(7, Vec2(1, 0));  // never began: ignored
    dispatcher->touchEnded(2, Vec2(1, 0));
    EXPECT_EQ(log, (Log{"upper:began1", "upper:began2", "lower:began", "lower:moved", "upper:moved", "upper:ended",
                        "lower:ended"}));
}

TEST_F(EventTest, TouchCarriesItsLocationsAndTheCurrentTarget) {
    auto* l = touchListener(upper, "upper", true, true);
    // The handlers below write to these locals by reference, which holds because all the
    // dispatching is done before the test body returns.
    std::vector<Vec2> seen;
    Node* target = nullptr;
    l->onTouchBegan = [&](Touch*, Event* e) {
        // The current target is read inside the handler, while the dispatch is running. It is the
        // node the listener was registered with.
        target = e->getCurrentTarget();
        return true;
    };
    l->onTouchMoved = [&](Touch* t, Event*) {
        // Each move overwrites the list, so what is compared at the end comes from the second
        // move: now (18, 30), before that (15, 22), started at (10, 20), and the step between the
        // last two positions is (3, 8).
        seen = {t->getLocation(), t->getPreviousLocation(), t->getStartLocation(), t->getDelta()};
    };
    dispatcher->touchBegan(0, Vec2(10, 20));
    dispatcher->touchMoved(0, Vec2(15, 22));
    // A second move is needed to tell the previous location from the start: after one move both
    // would be (10, 20).
    dispatcher->touchMoved(0, Vec2(18, 30));
    EXPECT_EQ(target, upper);
    EXPECT_EQ(seen, (std::vector<Vec2>{Vec2(18, 30), Vec2(15, 22), Vec2(10, 20), Vec2(3, 8)}));
}

TEST_F(EventTest, CancelReachesOnlyClaimers) {
    touchListener(lower, "lower", false, false);
    touchListener(upper, "upper", true, false);
    dispatcher->touchBegan(0, Vec2());
    dispatcher->touchCancelled(0);
    dispatcher->touchEnded(0, Vec2());  // already over
    EXPECT_EQ(log, (Log{"upper:began", "lower:began", "upper:cancelled"}));

    log.clear();
    dispatcher->touchBegan(1, Vec2());
    dispatcher->touchBegan(2, Vec2());
    dispatcher->cancelAllTouches();
    EXPECT_EQ(log,
              (Log{"upper:began", "lower:began", "upper:began", "lower:began", "upper:cancelled", "upper:cancelled"}));

    // A finger id that begins again before it ended cancels the old touch first.
    log.clear();
    dispatcher->touchBegan(3, Vec2());
    dispatcher->touchBegan(3, Vec2());
    EXPECT_EQ(log, (Log{"upper:began", "lower:began", "upper:cancelled", "upper:began", "lower:began"}));
}

TEST_F(EventTest, DisabledDispatcherDropsInputAndCancelsTouchesInProgress) {
    touchListener(upper, "upper", true, true);
    keyListener(upper, "keys");
    dispatcher->touchBegan(0, Vec2());
    // Disabling cancels the touch in progress, so its claimer is told that it is over. The four
    // inputs that follow leave no trace in the log.
    dispatcher->setEnabled(false);
    EXPECT_FALSE(dispatcher->isEnabled());
    dispatcher->touchMoved(0, Vec2(1, 1));
    dispatcher->touchEnded(0, Vec2(1, 1));
    dispatcher->touchBegan(1, Vec2());
    dispatcher->keyReleased(KeyCode::kBack);
    EXPECT_EQ(log, (Log{"upper:began", "upper:cancelled"}));
    // Listeners stay registered while the dispatcher is off, so the same two answer again without
    // being added anew.
    dispatcher->setEnabled(true);
    dispatcher->touchBegan(2, Vec2());
    dispatcher->keyReleased(KeyCode::kBack);
    EXPECT_EQ(log, (Log{"upper:began", "upper:cancelled", "upper:began", "keys:up6"}));
}

TEST_F(EventTest, ListenersOfNodesNotRunningOrDisabledAreSkipped) {
    // The node has no parent to own it, so the reference is held here. It is outside the running
    // scene, and its listener is therefore passed over although it is registered and enabled.
    RefPtr<Node> loose(Node::create());
    touchListener(loose.get(), "loose", true, false);
    auto* off = touchListener(upper, "off", true, false);
    // This switches off the single listener; its node, the upper layer, goes on running.
    off->setEnabled(false);
    touchListener(lower, "lower", true, false);
    dispatcher->touchBegan(0, Vec2());
    EXPECT_EQ(log, (Log{"lower:began"}));
    // Taken out of the scene without cleanup: kept, but silent until it is back.
    log.clear();
    lower->removeFromParentAndCleanup(false);
    // A move sent while the layer is away is lost, not saved up for later. The claim made before
    // the removal survives, so the end sent after the layer is back does arrive.
    dispatcher->touchMoved(0, Vec2());
    scene->addChild(lower);
    dispatcher->touchEnded(0, Vec2());
    EXPECT_EQ(log, (Log{"lower:ended"}));
}

TEST_F(EventTest, RegistrationRulesAndCleanup) {
    auto* l = touchListener(upper, "upper", true, false);
    EXPECT_EQ(dispatcher->listenerCount(), 1u);
    // Neither of the two refused calls changes anything: the count stays at 1 and the listener
    // keeps the node and the kind of priority it had.
    dispatcher->addEventListenerWithSceneGraphPriority(l, lower);  // already registered: refused
    dispatcher->addEventListenerWithFixedPriority(l, 3);
    EXPECT_EQ(dispatcher->listenerCount(), 1u);
    EXPECT_EQ(l->getSceneGraphNode(), upper);
    dispatcher->addEventListenerWithSceneGraphPriority(EventListenerKeyboard::create(), nullptr);  // no node
    EXPECT_EQ(dispatcher->listenerCount(), 1u);

    keyListener(upper, "keys");
    Node* child = Node::create();
    upper->addChild(child);
    keyListener(child, "child");
    EXPECT_EQ(dispatcher->listenerCount(), 3u);
    // Three listeners are registered here: touch and key on the upper layer, key on the child.
    // This call takes the first two and leaves the child's, so the count falls from 3 to 1.
    dispatcher->removeEventListenersForTarget(upper);  // not its children
    EXPECT_EQ(dispatcher->listenerCount(), 1u);
    EXPECT_FALSE(l->isRegistered());
    upper->removeFromParent();  // cleanup drops the rest of the subtree's listeners
    EXPECT_EQ(dispatcher->listenerCount(), 0u);
}

TEST_F(EventTest, RemovingSomeNodesListenersAmongManyLeavesTheOthersInOrder) {
    // Thirty nodes side by side (drawn in order, so asked last first), each with a touch listener;
    // n5 has a second one registered after the first, and a key listener; fixed listeners on both
    // sides of the scene graph.
    std::vector<Node*> nodes;
    // Both lists are filled in step, so listeners[i] is the first listener of nodes[i], and the
    // tests below can use one index for both.
    std::vector<EventListener*> listeners;
    for (int i = 0; i < 30; ++i) {
        nodes.push_back(Node::create());
        upper->addChild(nodes.back());
        listeners.push_back(touchListener(nodes.back(), "n" + std::to_string(i), false, false));
    }
    // Two listeners on one node have equal draw order. The tie goes to the one registered first,
    // so "n5" comes before "n5.second".
    touchListener(nodes[5], "n5.second", false, false);
    keyListener(nodes[5], "n5.keys");
    auto* before = touchListener(nullptr, "before", false, false);
    dispatcher->addEventListenerWithFixedPriority(before, -1);
    dispatcher->addEventListenerWithFixedPriority(touchListener(nullptr, "after", false, false), 1);
    Node* bare = Node::create();  // no listener of its own
    upper->addChild(bare);

    // Takes the first node, the last node and, with the loop below, the run from 12 to 27: 18
    // nodes in all, so holes arise at both ends and in the middle of the list.
    std::vector<int> gone = {0, 29, 12};
    for (int i = 13; i < 28; ++i) gone.push_back(i);  // enough for the list to be tidied
    for (int i : gone) dispatcher->removeEventListenersForTarget(nodes[i]);
    // A node without listeners is accepted and nothing changes.
    dispatcher->removeEventListenersForTarget(bare);
    dispatcher->removeEventListener(listeners[3]);
    dispatcher->removeEventListenersForTarget(nodes[3]);  // its only listener went before
    dispatcher->removeEventListener(before);
    // 34 less the 18 removed by node, less listeners[3] and "before", leaves 14: the first
    // listeners of n1, n2, n4 to n11 and n28, the two extra ones on n5, and "after".
    EXPECT_EQ(dispatcher->listenerCount(), 34u - gone.size() - 2);  // 30 + n5's two + two fixed
    for (int i : gone) EXPECT_FALSE(listeners[size_t(i)]->isRegistered()) << i;

    dispatcher->touchBegan(0, Vec2(1, 1));
    Log expected;
    // The expected log is built from the last node back to the first, as the node drawn last is
    // asked first. Node 3 is skipped by hand because its listener was removed singly and is not in
    // the list.
    for (int i = 29; i >= 0; --i) {
        if (i == 3 || std::find(gone.begin(), gone.end(), i) != gone.end()) continue;
        expected.push_back("n" + std::to_string(i) + ":began");
        if (i == 5) expected.push_back("n5.second:began");  // one node: in the order of registration
    }
    expected.push_back("after:began");
    EXPECT_EQ(log, expected);

    // A removed listener may be registered again, on another node.
    log.clear();
    dispatcher->addEventListenerWithSceneGraphPriority(listeners[12], nodes[4]);
    // This drops both touch listeners of n5 and its key listener, the only one for keys, so the
    // key press that follows reaches nobody.
    dispatcher->removeEventListenersForTarget(nodes[5]);
    dispatcher->keyPressed(KeyCode::kBack);
    EXPECT_TRUE(log.empty());
    dispatcher->touchBegan(1, Vec2(1, 1));
    // The listener moved to n4 still logs the name it captured when it was made. So "n12" appears
    // right after "n4", as the second listener of that node, and not at the old place of node 12.
    EXPECT_EQ(log, (Log{"n28:began", "n11:began", "n10:began", "n9:began", "n8:began", "n7:began", "n6:began",
                        "n4:began", "n12:began", "n2:began", "n1:began", "after:began"}));
    // Cleaning up the layer drops the listeners of all the nodes below it. "after" has a fixed
    // priority and no node, so it is the one left.
    upper->removeFromParent();
    EXPECT_EQ(dispatcher->listenerCount(), 1u);
}

TEST_F(EventTest, RemovedListenerHoldingATouchIsForgotten) {
    auto* l = touchListener(upper, "upper", true, false);
    touchListener(lower, "lower", true, false);
    dispatcher->touchBegan(0, Vec2());
    // Removal is silent: the listener gets no cancel for the finger it held. The other claimer
    // keeps its own claim and still hears the end.
    dispatcher->removeEventListener(l);
    dispatcher->touchEnded(0, Vec2());
    EXPECT_EQ(log, (Log{"upper:began", "lower:began", "lower:ended"}));
}

// ---- handlers that change the tree ----

TEST_F(EventTest, HandlerRemovingItsOwnNodeLetsTheRestGoOn) {
    // Only the began handler is replaced. The helper's ended handler stays, so "upper:ended" would
    // show up in the log if the removed listener still counted as a claimer.
    auto* up = touchListener(upper, "upper", true, false);
    up->onTouchBegan = [this](Touch*, Event*) {
        log.push_back("upper:began");
        upper->removeFromParent();  // frees the layer and this very listener's last owner
        return true;                // claims, but it is gone: not a claimer
    };
    touchListener(lower, "lower", true, false);
    dispatcher->touchBegan(0, Vec2());
    dispatcher->touchEnded(0, Vec2());
    EXPECT_EQ(log, (Log{"upper:began", "lower:began", "lower:ended"}));
    // One child is left, the lower layer, so the removal made inside the handler really took
    // effect.
    EXPECT_EQ(scene->getChildrenCount(), 1u);
}

TEST_F(EventTest, HandlerRemovingALowerNodeSkipsIt) {
    auto* up = touchListener(upper, "upper", false, false);
    // The handler refuses the touch, so neither a claim nor swallowing keeps it from the lower
    // layer. That layer is missing from the log because its node is gone when its turn comes.
    up->onTouchBegan = [this](Touch*, Event*) {
        log.push_back("upper:began");
        lower->removeFromParent();
        return false;
    };
    touchListener(lower, "lower", true, false);
    dispatcher->touchBegan(0, Vec2());
    EXPECT_EQ(log, (Log{"upper:began"}));
}

TEST_F(EventTest, EndedHandlerRemovingItsNodeWhileOthersStillClaim) {
    // Both layers claim finger 4, and the first of them leaves the tree while the end is being
    // handed out. The second must still get its end.
    auto* up = touchListener(upper, "upper", true, false);
    up->onTouchEnded = [this](Touch* t, Event*) {
        log.push_back("upper:ended");
        upper->removeFromParent();
        log.push_back("id" + std::to_string(t->getId()));  // the touch is still valid
    };
    touchListener(lower, "lower", true, false);
    dispatcher->touchBegan(4, Vec2());
    dispatcher->touchEnded(4, Vec2());
    EXPECT_EQ(log, (Log{"upper:began", "lower:began", "upper:ended", "id4", "lower:ended"}));
}

TEST_F(EventTest, HandlerReplacingTheSceneStopsTheOldScenesListeners) {
    auto* up = touchListener(upper, "upper", true, false);
    // Both layers claimed finger 0, yet the lower one gets no end: once the scene is replaced its
    // node is no longer running when its turn comes.
    up->onTouchEnded = [this](Touch*, Event*) {
        log.push_back("upper:ended");
        Scene* next = Scene::create();
        touchListener(next, "next", true, false);  // added during the dispatch: not asked now
        Director::getInstance()->replaceScene(next);
    };
    touchListener(lower, "lower", true, false);
    dispatcher->touchBegan(0, Vec2());
    dispatcher->touchEnded(0, Vec2());
    EXPECT_EQ(log, (Log{"upper:began", "lower:began", "upper:ended"}));
    stepFrames(2);  // the old scene is freed at the end of the frame
    log.clear();
    dispatcher->touchBegan(1, Vec2());
    EXPECT_EQ(log, (Log{"next:began"}));
}

TEST_F(EventTest, HandlerAddingAListenerOnlyAffectsLaterEvents) {
    auto* up = touchListener(upper, "upper", false, false);
    up->onTouchBegan = [this](Touch*, Event*) {
        log.push_back("upper:began");
        // The count is 1 during the first touch and 2 after it, so the listener is added once. The
        // first touch logs "upper" alone, and the second logs "upper" and then "late".
        if (dispatcher->listenerCount() == 1) touchListener(lower, "late", true, false);
        return false;
    };
    dispatcher->touchBegan(0, Vec2());
    dispatcher->touchBegan(1, Vec2());
    EXPECT_EQ(log, (Log{"upper:began", "upper:began", "late:began"}));
}

TEST_F(EventTest, OverlayChildIsAskedBeforeItsParentAndBothGetTheKey) {
    // A result panel added to the finished game's layer at z 100: one back release reaches the
    // panel first, then the game layer, which leaves through a page turn.
    Layer* result = Layer::create();
    upper->addChild(result, 100);
    keyListener(result, "result");
    auto* game = keyListener(upper, "game");
    // This handler replaces the helper's but logs in the same form. The panel's handler does not
    // stop the event, so the layer gets the same release afterwards.
    game->onKeyReleased = [this](int code, Event*) {
        log.push_back("game:up" + std::to_string(code));
        Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, Scene::create(), true));
    };
    dispatcher->keyReleased(KeyCode::kBack);
    EXPECT_EQ(log, (Log{"result:up6", "game:up6"}));
}

TEST_F(EventTest, InputIsOffDuringAPageTurnAndBackAfterIt) {
    auto* up = touchListener(upper, "upper", true, true);
    Scene* next = Scene::create();
    // The listener is registered before its scene runs. It is not asked about finger 0, since its
    // node is not running yet, and answers only once the turn is over.
    touchListener(next, "next", true, true);
    up->onTouchEnded = [this, next](Touch*, Event*) {
        log.push_back("upper:ended");
        Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, next, false));
    };
    dispatcher->touchBegan(0, Vec2());
    dispatcher->touchEnded(0, Vec2());
    // One frame is far shorter than the turn of 0.8 seconds, so finger 1 goes down and up in the
    // middle of it.
    stepFrames(1);
    dispatcher->touchBegan(1, Vec2());  // mid-turn: dropped
    dispatcher->touchEnded(1, Vec2());
    EXPECT_EQ(log, (Log{"upper:began", "upper:ended"}));
    // One second outlasts the turn, after which the new scene itself, and no longer the
    // transition, is the running one.
    stepSeconds(1);
    EXPECT_EQ(Director::getInstance()->getRunningScene(), next);
    dispatcher->touchBegan(2, Vec2());
    EXPECT_EQ(log, (Log{"upper:began", "upper:ended", "next:began"}));
}

// ---- keys ----

TEST_F(EventTest, EveryKeyListenerGetsTheKeyTopmostFirst) {
    keyListener(lower, "lower");
    keyListener(upper, "upper");
    Layer* panel = Layer::create();
    scene->addChild(panel, 110);
    keyListener(panel, "panel");
    dispatcher->keyPressed(KeyCode::kBack);
    dispatcher->keyReleased(KeyCode::kBack);
    dispatcher->keyReleased(KeyCode::kEnter);
    EXPECT_EQ(log, (Log{"panel:down6", "upper:down6", "lower:down6", "panel:up6", "upper:up6", "lower:up6",
                        "panel:up35", "upper:up35", "lower:up35"}));
}

TEST_F(EventTest, StopPropagationEndsTheKeyDispatch) {
    auto* up = keyListener(upper, "upper");
    up->onKeyReleased = [this](int, Event* e) {
        log.push_back("upper:stop");
        // Stopping the event is what keeps a key from the listeners below; without it the log
        // would go on with "lower:up6".
        e->stopPropagation();
    };
    keyListener(lower, "lower");
    dispatcher->keyReleased(KeyCode::kBack);
    EXPECT_EQ(log, (Log{"upper:stop"}));
}

TEST_F(EventTest, PanelClosingItselfOnTheBackKeyLetsTheLayerBelowHaveIt) {
    Layer* panel = Layer::create();
    scene->addChild(panel, 110);
    auto* pl = keyListener(panel, "panel");
    pl->onKeyReleased = [this, panel](int code, Event*) {
        log.push_back("panel:close" + std::to_string(code));
        // Removing the panel also drops this listener, so the handler runs once and does not use
        // the captured pointer again.
        panel->removeFromParent();
    };
    keyListener(upper, "home");
    // The first release closes the panel and still goes on to the layer below, since nothing stops
    // it. The second finds the layer alone, which gives two "home:up6" entries after one
    // "panel:close6".
    dispatcher->keyReleased(KeyCode::kBack);
    dispatcher->keyReleased(KeyCode::kBack);
    EXPECT_EQ(log, (Log{"panel:close6", "home:up6", "home:up6"}));
}

TEST_F(EventTest, KeyHandlerReplacingTheSceneIsSafe) {
    auto* up = keyListener(upper, "upper");
    up->onKeyReleased = [this](int, Event*) {
        log.push_back("upper:leave");
        Director::getInstance()->replaceScene(Scene::create());
    };
    keyListener(lower, "lower");
    dispatcher->keyReleased(KeyCode::kBack);
    EXPECT_EQ(log, (Log{"upper:leave"}));  // the layer below left the running scene with it
    stepFrames(2);
    dispatcher->keyReleased(KeyCode::kBack);
    // The new scene has no key listener and those of the old scene are out of play, so the second
    // release adds nothing.
    EXPECT_EQ(log.size(), 1u);
}

// ---- teardowns among many listeners ----

// Forty nodes side by side on `upper` (drawn in order, so asked last first), each with a touch
// listener, every fifth with a second one; fixed listeners on both sides of the scene graph. Nodes
// are torn down in runs, outside a dispatch and inside one; the rest keep their order, the removed
// ones are never asked again, and nodes added afterwards (into the places freed) or added back
// take their place in the draw order.
TEST_F(EventTest, TeardownsAmongManyNodesLeaveTheOthersInDrawOrder) {
    constexpr int kNodes = 40;
    std::vector<int> all, firstHalf, everyOther, lastHalf;
    for (int i = 0; i < kNodes; ++i) {
        all.push_back(i);
        (i < kNodes / 2 ? firstHalf : lastHalf).push_back(i);
        if (i % 2) everyOther.push_back(i);
    }
    const std::vector<int> backwards(lastHalf.rbegin(), lastHalf.rend());
    struct Case {
        const char* what;
        std::vector<int> gone;  // removed, in this order
        bool inDispatch;        // by the handler asked first, before any of theirs
        bool cleanup;
    } cases[] = {
        {"the first half, from the front", firstHalf, false, true},
        {"every other one", everyOther, false, true},
        {"the last half, from the back", backwards, false, true},
        {"all", all, false, true},
        {"every other one, in the dispatch", everyOther, true, true},
        {"all, in the dispatch", all, true, true},
        {"the first half, without cleanup", firstHalf, false, false},
        {"every other one, without cleanup, in the dispatch", everyOther, true, false},
    };
    auto name = [](int i) { return "n" + std::to_string(i); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layer* layer = Layer::create();
        upper->addChild(layer);
        std::vector<RefPtr<Node>> nodes;
        for (int i = 0; i < kNodes; ++i) {
            nodes.emplace_back(Node::create());
            layer->addChild(nodes.back().get());
            touchListener(nodes.back().get(), name(i), false, false);
            if (i % 5 == 0) touchListener(nodes.back().get(), name(i) + "b", false, false);
        }
        // Drawn after the layer: asked first.
        Node* top = Node::create();
        upper->addChild(top);
        auto* first = touchListener(top, "top", false, false);
        std::function<void()> hook;
        first->onTouchBegan = [&](Touch*, Event*) {
            log.push_back("top:began");
            if (auto h = std::move(hook)) h();
            hook = nullptr;
            return false;
        };
        auto* before = touchListener(nullptr, "before", false, false);
        dispatcher->addEventListenerWithFixedPriority(before, -1);
        auto* after = touchListener(nullptr, "after", false, false);
        dispatcher->addEventListenerWithFixedPriority(after, 1);
        // What a touch asks: `order`, the nodes in reverse draw order.
        auto expected = [&](const std::vector<int>& order, bool withTop) {
            Log out{"before:began"};
            if (withTop) out.push_back("top:began");
            for (int i : order) {
                out.push_back(name(i) + ":began");
                if (i % 5 == 0) out.push_back(name(i) + "b:began");  // one node: in the order added
            }
            out.push_back("after:began");
            return out;
        };
        auto touch = [&] {
            log.clear();
            dispatcher->touchBegan(0, Vec2());
            return log;
        };
        std::vector<int> stay;
        for (int i = kNodes - 1; i >= 0; --i)
            if (std::find(c.gone.begin(), c.gone.end(), i) == c.gone.end()) stay.push_back(i);
        const std::vector<int> reversed(all.rbegin(), all.rend());
        EXPECT_EQ(touch(), expected(reversed, true));

        auto remove = [&] {
            for (int i : c.gone) nodes[size_t(i)]->removeFromParentAndCleanup(c.cleanup);
        };
        if (c.inDispatch)
            hook = remove;
        else
            remove();
        EXPECT_EQ(touch(), expected(stay, true));
        size_t dropped = 0;  // the removed nodes' listeners, with cleanup
        for (int i : c.gone) dropped += c.cleanup ? (i % 5 == 0 ? 2 : 1) : 0;
        EXPECT_EQ(dispatcher->listenerCount(), kNodes + kNodes / 5 + 3 - dropped);
        EXPECT_EQ(touch(), expected(stay, true));

        // New nodes into the freed places, and the removed ones back: both drawn after the rest.
        Node* fresh = Node::create();
        layer->addChild(fresh);
        touchListener(fresh, "fresh", false, false);
        for (int i : c.gone) {
            layer->addChild(nodes[size_t(i)].get());
            if (c.cleanup) touchListener(nodes[size_t(i)].get(), name(i) + "again", false, false);
        }
        Log want{"before:began", "top:began"};
        for (auto it = c.gone.rbegin(); it != c.gone.rend(); ++it) {
            if (c.cleanup) {
                want.push_back(name(*it) + "again:began");
            } else {
                want.push_back(name(*it) + ":began");
                if (*it % 5 == 0) want.push_back(name(*it) + "b:began");
            }
        }
        want.push_back("fresh:began");
        Log rest = expected(stay, false);
        want.insert(want.end(), rest.begin() + 1, rest.end());
        EXPECT_EQ(touch(), want);

        // The whole layer: only the others are left.
        layer->removeFromParent();
        EXPECT_EQ(touch(), (Log{"before:began", "top:began", "after:began"}));
        EXPECT_EQ(dispatcher->listenerCount(), 3u);
        top->removeFromParent();
        dispatcher->removeEventListener(before);
        dispatcher->removeEventListener(after);
        EXPECT_EQ(dispatcher->listenerCount(), 0u);
    }
}

}  // namespace
