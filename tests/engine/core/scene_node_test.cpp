// Node: geometry, draw order, opacity, ownership, running state and cleanup.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/action/Action.h"
#include "engine/action/ActionManager.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/render/Renderer.h"
#include "engine/sched/Scheduler.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// Sets *flag when destroyed, and records what it draws.
class Probe : public Node {
public:
    // The node is handed to the release pool, so a caller that wants it beyond the next drain must
    // add it to a parent or retain it. Both pointers may be null, and then nothing is recorded;
    // otherwise what they point to must outlive the node.
    static Probe* create(std::string name, bool* freed = nullptr, std::vector<std::string>* drawLog = nullptr) {
        auto* p = new Probe();
        p->name_ = std::move(name);
        p->freed_ = freed;
        p->drawLog_ = drawLog;
        p->autorelease();
        return p;
    }
    ~Probe() override {
        if (freed_) *freed_ = true;
    }
    // Puts nothing on the screen. It notes the opacity it is called with, so a node drawn at 64
    // leaves "half:64", and the order of the entries is the order of drawing.
    void draw(Renderer&, const AffineTransform&, uint8_t opacity) override {
        if (drawLog_) drawLog_->push_back(getName() + ":" + std::to_string(opacity));
    }
    // Counted up by callbacks that hold a plain pointer to the probe, so a callback that runs
    // after the probe is gone touches freed memory.
    int value = 0;

private:
    bool* freed_ = nullptr;
    std::vector<std::string>* drawLog_ = nullptr;
};

// Starts every test with an empty scene already running, so a node added to it enters at once.
class NodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        bootHeadless();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
    }
    void TearDown() override { Director::reset(); }
    Scene* scene = nullptr;
};

// Allows 0.001 of difference on each value, as rotated boxes come out of float trigonometry. The
// label tells which case failed.
void expectRect(const Rect& r, float x, float y, float w, float h, const char* what) {
    EXPECT_NEAR(r.origin.x, x, 1e-3) << what;
    EXPECT_NEAR(r.origin.y, y, 1e-3) << what;
    EXPECT_NEAR(r.size.width, w, 1e-3) << what;
    EXPECT_NEAR(r.size.height, h, 1e-3) << what;
}

TEST_F(NodeTest, BoundingBoxFollowsAnchorScaleAndRotation) {
    // One row for each way of placing a box of 100 by 50 at (200, 100). For the centred row the
    // anchor takes half the size off the position: 200 - 50 = 150 and 100 - 25 = 75.
    struct Case {
        const char* what;
        // A fraction of the content size, naming the point that lies on the position. With {1, 1}
        // the upper right corner is at (200, 100), so the box starts at (100, 50).
        Vec2 anchor;
        float sx, sy, rotation;
        // When set, the position means the lower left corner whatever the anchor says, so an
        // anchor of 0.5 still gives a box that starts at (200, 100).
        bool ignoreAnchor;
        Rect expected;
    } cases[] = {
        {"centred", {0.5f, 0.5f}, 1, 1, 0, false, {150, 75, 100, 50}},
        {"lower-left anchor", {0, 0}, 1, 1, 0, false, {200, 100, 100, 50}},
        {"upper-right anchor", {1, 1}, 1, 1, 0, false, {100, 50, 100, 50}},
        {"scaled twice", {0.5f, 0.5f}, 2, 2, 0, false, {100, 50, 200, 100}},
        {"scaled x only", {0, 0}, 3, 1, 0, false, {200, 100, 300, 50}},
        {"mirrored", {0.5f, 0.5f}, -1, 1, 0, false, {150, 75, 100, 50}},
        {"quarter turn about centre", {0.5f, 0.5f}, 1, 1, 90, false, {175, 50, 50, 100}},
        // Clockwise: the content's right edge swings down below the anchor.
        {"quarter turn about lower left", {0, 0}, 1, 1, 90, false, {200, 0, 50, 100}},
        {"quarter turn back", {0, 0}, 1, 1, -90, false, {150, 100, 50, 100}},
        {"half turn", {0, 0}, 1, 1, 180, false, {100, 50, 100, 50}},
        {"anchor ignored", {0.5f, 0.5f}, 1, 1, 0, true, {200, 100, 100, 50}},
    };
    for (const Case& c : cases) {
        // The node gets no parent. Its box follows from its own position, anchor, scale and
        // rotation alone.
        Node* n = Node::create();
        n->setContentSize(Size(100, 50));
        n->setPosition(200, 100);
        n->setAnchorPoint(c.anchor);
        n->setScaleX(c.sx);
        n->setScaleY(c.sy);
        n->setRotation(c.rotation);
        n->setIgnoreAnchorPointForPosition(c.ignoreAnchor);
        Rect b = n->getBoundingBox();
        expectRect(b, c.expected.origin.x, c.expected.origin.y, c.expected.size.width, c.expected.size.height, c.what);
    }
    Node* square = Node::create();
    square->setContentSize(Size(100, 100));
    square->setAnchorPoint(Vec2(0.5f, 0.5f));
    square->setRotation(45);
    // Half the diagonal of a square with side 100, about 70.71. Turned by 45 degrees about its
    // centre at the origin, the square reaches that far to every side, so the box is about 141.42
    // wide and high.
    const float h = 50 * std::sqrt(2.f);
    expectRect(square->getBoundingBox(), -h, -h, 2 * h, 2 * h, "45 degrees");
}

TEST_F(NodeTest, WorldAndNodeSpaceConversions) {
    Node* parent = Node::create();
    // Moves, scales and turns at once, so a conversion that applies the three steps in a wrong
    // order ends at another point.
    parent->setPosition(100, 100);
    parent->setScale(2);
    parent->setRotation(90);
    Node* child = Node::create();
    child->setPosition(10, 0);
    parent->addChild(child);
    scene->addChild(parent);

    Vec2 w = child->convertToWorldSpace(Vec2(0, 0));
    EXPECT_NEAR(w.x, 100, 1e-4);
    EXPECT_NEAR(w.y, 80, 1e-4);  // 10 units right, scaled by 2, turned clockwise: 20 down
    Vec2 back = child->convertToNodeSpace(w);
    EXPECT_NEAR(back.x, 0, 1e-4);
    EXPECT_NEAR(back.y, 0, 1e-4);

    // The points are uneven, and one has a negative part, so swapped axes or a lost sign would
    // show up in the round trip.
    const Vec2 points[] = {{0, 0}, {3, -7}, {250.5f, 13.25f}};
    for (Vec2 p : points) {
        Vec2 q = child->convertToNodeSpace(child->convertToWorldSpace(p));
        EXPECT_NEAR(q.x, p.x, 1e-3);
        EXPECT_NEAR(q.y, p.y, 1e-3);
    }
    // A scene's own origin is the world's.
    Vec2 s = scene->convertToWorldSpace(Vec2(5, 6));
    EXPECT_EQ(s, Vec2(5, 6));
}

TEST_F(NodeTest, EqualZKeepsInsertionOrder) {
    Node* parent = Node::create();
    const int zs[] = {0, -1, 0, 2, -1, 0};
    // The tag is the index at which the child was added, so the tags read in draw order show how
    // equal z values were resolved.
    for (int i = 0; i < 6; ++i) parent->addChild(Node::create(), zs[i], i);
    auto tags = [&] {
        std::vector<int> out;
        for (Node* c : parent->getChildren()) out.push_back(c->getTag());
        return out;
    };
    // Children 1 and 4 have z -1, children 0, 2 and 5 have z 0, and child 3 has z 2. Within each
    // group the earlier one stays ahead.
    EXPECT_EQ(tags(), (std::vector<int>{1, 4, 0, 2, 5, 3}));
    parent->getChildByTag(5)->setLocalZOrder(-1);
    EXPECT_EQ(tags(), (std::vector<int>{1, 4, 5, 0, 2, 3}));
    // Child 0 lands before child 3, which was already at z 2: a change of z keeps the rank from
    // the original adding and does not put the child last in its new group.
    parent->getChildByTag(0)->setLocalZOrder(2);
    EXPECT_EQ(tags(), (std::vector<int>{1, 4, 5, 2, 0, 3}));
    parent->removeChildByTag(4);
    EXPECT_EQ(tags(), (std::vector<int>{1, 5, 2, 0, 3}));
    EXPECT_EQ(parent->getChildByTag(42), nullptr);
}

TEST_F(NodeTest, VisitDrawsNegativeZFirstAndCascadesOpacity) {
    std::vector<std::string> drawn;
    Probe* root = Probe::create("root", nullptr, &drawn);
    root->setName("root");
    root->setOpacity(128);
    auto add = [&](const char* name, int z, Node* parent) {
        Probe* p = Probe::create(name, nullptr, &drawn);
        p->setName(name);
        parent->addChild(p, z);
        return p;
    };
    add("front", 1, root);
    Probe* back = add("back", -1, root);
    add("middle", 0, root);
    Probe* hidden = add("hidden", 0, root);
    add("underHidden", 0, hidden);
    hidden->setVisible(false);
    Probe* half = add("half", 2, root);
    half->setOpacity(128);
    add("quarter", 0, half);
    back->setCascadeOpacityEnabled(false);
    back->setOpacity(0);
    add("notCascaded", 0, back);

    std::unique_ptr<Renderer> r(Renderer::createSoftware(8, 8));
    r->setRasterize(false);
    root->visit(*r, AffineTransform{}, 255);
    EXPECT_EQ(drawn, (std::vector<std::string>{"back:0", "notCascaded:255", "root:128", "middle:128", "front:128",
                                               "half:64", "quarter:64"}));
    EXPECT_EQ(half->displayedOpacity(), 64);
}

TEST_F(NodeTest, ParentsOwnTheirChildren) {
    bool childFreed = false, parentFreed = false;
    Probe* parent = Probe::create("parent", &parentFreed);
    // Nothing else owns this root, so without a reference of its own the drain below would free it
    // together with the child.
    parent->retain();
    Probe* child = Probe::create("child", &childFreed);
    parent->addChild(child);
    EXPECT_EQ(child->getParent(), parent);
    ReleasePool::drain();
    EXPECT_FALSE(childFreed);  // the parent holds it
    // The pool's reference is gone, and the one left is the parent's.
    EXPECT_EQ(child->referenceCount(), 1u);

    {
        // Captures the log within this block, so that the test can check that a refused add leaves
        // a message.
        LogCapture logs;
        Node* other = Node::create();
        other->addChild(child);  // already has a parent
        EXPECT_EQ(child->getParent(), parent);
        EXPECT_EQ(other->getChildrenCount(), 0u);
        EXPECT_FALSE(logs.lines().empty());
        // A node is refused as its own child, and its list stays empty.
        other->addChild(other);
        EXPECT_EQ(other->getChildrenCount(), 0u);
        // Builds the chain from parent to other to grandChild, so that adding the parent under
        // grandChild would close a circle three nodes long.
        parent->addChild(other);
        Node* grandChild = Node::create();
        other->addChild(grandChild);
        grandChild->addChild(parent);  // would make a loop
        EXPECT_EQ(grandChild->getChildrenCount(), 0u);
        EXPECT_EQ(parent->getParent(), nullptr);
    }
    // Drops the last reference to the parent. Its destruction lets go of the child too, with no
    // removal or cleanup called beforehand.
    parent->release();
    EXPECT_TRUE(parentFreed);
    EXPECT_TRUE(childFreed);
    ReleasePool::drain();
}

TEST_F(NodeTest, RemovedChildIsFreedWhenNobodyHoldsIt) {
    bool freed = false;
    Probe* child = Probe::create("child", &freed);
    scene->addChild(child);
    // Takes away the pool's reference, so the scene is the only owner left. Otherwise the removal
    // would not yet free the child.
    ReleasePool::drain();
    child->removeFromParent();
    EXPECT_TRUE(freed);
}

// Runs a handler when it leaves the running scene (to change the tree in the middle of a removal).
class ExitHook : public Node {
public:
    static ExitHook* create(std::function<void()> onExitDo) {
        auto* n = new ExitHook();
        n->hook_ = std::move(onExitDo);
        n->autorelease();
        return n;
    }
    void onExit() override {
        // The base class goes first, so the hook finds this node already out of the running state.
        Node::onExit();
        if (hook_) hook_();
    }

private:
    std::function<void()> hook_;
};

// Lists the names in draw order, with single spaces between them. A parent without children gives
// an empty string.
std::string namesOf(const Node* parent) {
    std::string out;
    for (const Node* c : parent->getChildren()) out += (out.empty() ? "" : " ") + c->getName();
    return out;
}

TEST_F(NodeTest, RemovingChildrenKeepsTheOthersInDrawOrder) {
    // Children a..h at z 0 except c (z -1) and f (z 1): draw order c a b d e g h f.
    struct Case {
        const char* what;
        std::string remove;  // removed one by one, in this order
        std::string expected;
        std::string withLate;  // after adding z (z 0) at the end
    } cases[] = {
        {"nothing", "", "c a b d e g h f", "c a b d e g h z f"},
        {"from the front of the draw order", "cab", "d e g h f", "d e g h z f"},
        {"from the back", "fhg", "c a b d e", "c a b d e z"},
        {"every other one", "aceg", "b d h f", "b d h z f"},
        {"all", "abcdefgh", "", "z"},
    };
    for (const Case& c : cases) {
        Node* parent = Node::create();
        scene->addChild(parent);
        std::map<char, Node*> nodes;
        for (char n = 'a'; n <= 'h'; ++n) {
            Node* child = Node::create();
            child->setName(std::string(1, n));
            // The letter doubles as the tag, so a child can be looked up by the character used in
            // the case tables.
            child->setTag(n);
            parent->addChild(child, n == 'c' ? -1 : n == 'f' ? 1 : 0);
            nodes[n] = child;
        }
        EXPECT_EQ(namesOf(parent), "c a b d e g h f") << c.what;
        for (char n : c.remove) {
            // Holds the node through this turn of the loop. Its removal may drop the last other
            // reference, and the checks below still read it.
            RefPtr<Node> keep(nodes[n]);
            nodes[n]->removeFromParent();
            EXPECT_EQ(nodes[n]->getParent(), nullptr) << c.what << " " << n;
            EXPECT_FALSE(nodes[n]->isRunning()) << c.what << " " << n;
            EXPECT_EQ(parent->getChildByTag(n), nullptr) << c.what << " " << n;
            parent->removeChild(nodes[n]);  // a second removal changes nothing
        }
        // For "every other one", a, c, e and g go from "c a b d e g h f" and leave "b d h f". The
        // late child with z 0 then goes behind h but in front of f, which has z 1.
        EXPECT_EQ(namesOf(parent), c.expected) << c.what;
        EXPECT_EQ(parent->getChildrenCount(), 8 - c.remove.size()) << c.what;
        // Added after the removals: last among equal z.
        Node* late = Node::create();
        late->setName("z");
        parent->addChild(late);
        EXPECT_EQ(namesOf(parent), c.withLate) << c.what;
        parent->removeFromParent();
    }
}

// Removals that read nothing of the list in between, so the holes are closed only when they are
// half the list: some in front, some after. Every child must still be found by its place.
TEST_F(NodeTest, RemovalsWithoutReadsFindEveryChildAfterTheHolesClose) {
    struct Case {
        const char* what;
        std::string remove;  // one by one, nothing read in between
        std::string add;     // then added (z 0)
        std::string removeAfter;
        std::string expected;
    } cases[] = {
        {"from the front", "abcdefgh", "", "ijk", "l"},
        {"the front, then one by one after new ones", "abcdef", "xy", "gxhy", "i j k l"},
        {"front and middle holes closed together", "abchij", "", "dekl", "f g"},
        {"middle first, then the front", "fghabc", "x", "dix", "e j k l"},
        {"from the back", "lkjihg", "x", "fa", "b c d e x"},
        {"every other one, then the rest", "acegikbdfhjl", "x", "", "x"},
    };
    for (const Case& c : cases) {
        Node* parent = Node::create();
        scene->addChild(parent);
        std::map<char, Node*> nodes;
        auto add = [&](char n) {
            Node* child = Node::create();
            child->setName(std::string(1, n));
            parent->addChild(child);
            nodes[n] = child;
        };
        for (char n = 'a'; n <= 'l'; ++n) add(n);
        size_t count = 12;
        auto remove = [&](const std::string& which) {
            for (char n : which) {
                RefPtr<Node> keep(nodes[n]);
                nodes[n]->removeFromParent();
                EXPECT_EQ(nodes[n]->getParent(), nullptr) << c.what << " " << n;
                EXPECT_EQ(parent->getChildrenCount(), --count) << c.what << " " << n;
            }
        };
        remove(c.remove);
        for (char n : c.add) add(n), ++count;
        remove(c.removeAfter);
        EXPECT_EQ(namesOf(parent), c.expected) << c.what;
        // What is left goes with removeAllChildren, which finds each by its place too.
        std::vector<RefPtr<Node>> left(parent->getChildren().begin(), parent->getChildren().end());
        parent->removeAllChildren();
        for (const RefPtr<Node>& n : left) EXPECT_EQ(n->getParent(), nullptr) << c.what << " " << n->getName();
        EXPECT_EQ(parent->getChildrenCount(), 0u) << c.what;
        parent->removeFromParent();
    }
}

TEST_F(NodeTest, RemoveAllChildrenCopesWithExitHandlersThatChangeTheList) {
    Node* parent = Node::create();
    scene->addChild(parent);
    // Both are declared before the hook that captures them by reference. The second child is
    // created after the hook, so its pointer is filled in before the removal makes the hook run.
    Node* second = nullptr;
    Node* added = nullptr;
    bool freedSecond = false;
    // The first child's exit removes the second and adds a new child; both handlers run once.
    int exits = 0;
    Node* first = ExitHook::create([&] {
        ++exits;
        // Runs in the middle of removeAllChildren and takes out a sibling whose turn has not come
        // yet, which must then not be handled a second time.
        parent->removeChild(second);
        added = Node::create();
        added->setName("added");
        parent->addChild(added);
    });
    parent->addChild(first);
    second = Probe::create("second", &freedSecond);
    parent->addChild(second);
    for (int i = 0; i < 3; ++i) parent->addChild(Node::create());
    // After this the parent alone owns the children, so the flag for the second child is set as
    // soon as the parent lets go of it.
    ReleasePool::drain();
    parent->removeAllChildren();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(freedSecond);
    // The child added by the handler was not among those being removed: it stays.
    ASSERT_EQ(parent->getChildrenCount(), 1u);
    EXPECT_EQ(parent->getChildren()[0], added);
    EXPECT_TRUE(added->isRunning());
}

// What happened to each node of a removal, by name.
struct Fate {
    int exits = 0, cleanups = 0;
    bool freed = false;
};

// A node that writes its exits, cleanups and end into a shared record, and may run a handler
// when it leaves the running scene.
class Watched : public Node {
public:
    // The shared record must outlive the node, because even the destructor writes to it.
    static Watched* create(const std::string& name, std::map<std::string, Fate>* fates) {
        auto* n = new Watched();
        n->setName(name);
        n->fates_ = fates;
        n->autorelease();
        return n;
    }
    // The name belongs to the base class, which is still whole while this destructor body runs.
    ~Watched() override { (*fates_)[getName()].freed = true; }
    void onExit() override {
        Node::onExit();
        ++(*fates_)[getName()].exits;
        if (hook) {
            // The handler is moved into a local before it is called. A second exit therefore
            // cannot run it again, and it stays valid even if it makes this node's owners let go.
            // Nothing may use the node's members after the call.
            auto h = std::move(hook);  // once
            h();
        }
    }
    void cleanup() override {
        ++(*fates_)[getName()].cleanups;
        Node::cleanup();
    }
    std::function<void()> hook;

private:
    std::map<std::string, Fate>* fates_ = nullptr;
};

TEST_F(NodeTest, RemoveAllChildrenWithHandlersThatChangeTheTree) {
    // Children a..h of one parent (added in that order, all at z 0), nobody else holding them;
    // the handler runs when `at` leaves. `remain`: the parent's children afterwards, in draw
    // order; every other node was exited once, cleaned up and freed.
    struct Case {
        const char* what;
        char at;
        std::function<void(Node* parent, Node* grandParent, std::map<std::string, Fate>*)> act;
        std::string remain;
        bool parentFreed;  // the handler let go of the parent's last owner
    };
    const Case cases[] = {
        {"removes a later sibling", 'b', [](Node* p, Node*, auto*) { p->getChildByTag('f')->removeFromParent(); }, "",
         false},
        {"removes an earlier sibling again", 'd', [](Node* p, Node*, auto*) { p->removeChildByTag('a'); }, "", false},
        {"removes itself", 'c', [](Node* p, Node*, auto*) { p->getChildByTag('c')->removeFromParent(); }, "", false},
        {"removes most siblings (the holes are closed)", 'b',
         [](Node* p, Node*, auto*) {
             for (char n : std::string("cdefg")) p->removeChildByTag(n);
         },
         "", false},
        {"adds a child", 'c', [](Node* p, Node*, auto* fates) { p->addChild(Watched::create("new", fates)); }, "new",
         false},
        {"adds a child drawn first and re-sorts", 'e',
         [](Node* p, Node*, auto* fates) {
             p->addChild(Watched::create("new", fates), -1);
             p->getChildByTag('h')->setLocalZOrder(-2);
             EXPECT_EQ(namesOf(p), "h new e f g");  // e goes after its handler
         },
         "new", false},
        {"re-sorts the rest", 'a',
         [](Node* p, Node*, auto*) {
             p->getChildByTag('b')->setLocalZOrder(5);
             p->getChildByTag('g')->setLocalZOrder(-5);
             EXPECT_EQ(namesOf(p), "g a c d e f h b");
         },
         "", false},
        {"removes all the parent's children itself", 'c', [](Node* p, Node*, auto*) { p->removeAllChildren(); }, "",
         false},
        {"removes the parent", 'd', [](Node* p, Node*, auto*) { p->removeFromParent(); }, "", true},
        {"removes the parent and adds a child to it", 'b',
         [](Node* p, Node*, auto* fates) {
             p->removeFromParent();
             p->addChild(Watched::create("new", fates));
         },
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, Fate> fates;
        Node* grandParent = Node::create();
        scene->addChild(grandParent);
        Watched* parent = Watched::create("parent", &fates);
        grandParent->addChild(parent);
        std::map<char, Watched*> kids;
        for (char n = 'a'; n <= 'h'; ++n) {
            Watched* k = Watched::create(std::string(1, n), &fates);
            k->setTag(n);
            int calls = 0;
            k->schedule([&calls](float) { ++calls; }, 0, "tick");
            parent->addChild(k);
            kids[n] = k;
        }
        kids[c.at]->hook = [&c, parent, grandParent, &fates] { c.act(parent, grandParent, &fates); };
        ReleasePool::drain();

        std::string remain;
        {
            RefPtr<Node> hold(c.parentFreed ? nullptr : parent);
            parent->removeAllChildren();
            if (!c.parentFreed) {
                remain = namesOf(parent);
                for (Node* k : parent->getChildren()) {
                    EXPECT_TRUE(k->isRunning()) << k->getName();
                    EXPECT_EQ(k->getParent(), parent);
                }
            }
        }
        EXPECT_EQ(remain, c.remain);
        EXPECT_EQ(fates["parent"].freed, c.parentFreed);
        for (char n = 'a'; n <= 'h'; ++n) {
            const Fate& f = fates[std::string(1, n)];
            EXPECT_EQ(f.exits, 1) << n;
            EXPECT_GE(f.cleanups, 1) << n;
            EXPECT_TRUE(f.freed) << n;
        }
        // A child added by a handler is not among those removed: it stays (and goes with the
        // parent).
        if (fates.count("new")) {
            EXPECT_EQ(fates["new"].cleanups, 0);
            EXPECT_EQ(fates["new"].freed, c.parentFreed);
        }
        grandParent->removeFromParent();
        stepFrames(1);  // no callback of a freed node runs (ASan checks)
    }
}

TEST_F(NodeTest, RemovingAllChildrenWithoutCleanupKeepsTheirSchedules) {
    Node* parent = Node::create();
    scene->addChild(parent);
    // Holds the nodes between the removal and the second adding, when no parent owns them.
    std::vector<RefPtr<Node>> kids;
    int calls = 0;
    for (int i = 0; i < 5; ++i) {
        kids.emplace_back(Node::create());
        kids.back()->schedule([&calls](float) { ++calls; }, 0, "tick");
        parent->addChild(kids.back().get());
    }
    // Without cleanup the schedules are paused and not dropped, which is why the tick is still
    // known for each node while a frame brings no calls.
    parent->removeAllChildren(false);
    EXPECT_EQ(parent->getChildrenCount(), 0u);
    for (const auto& k : kids) {
        EXPECT_FALSE(k->isRunning());
        EXPECT_EQ(k->getParent(), nullptr);
        EXPECT_TRUE(k->isScheduled("tick"));
    }
    stepFrames(1);
    EXPECT_EQ(calls, 0);
    for (const auto& k : kids) scene->addChild(k.get());
    stepFrames(1);
    // One frame and five nodes with an interval of 0 give one call each.
    EXPECT_EQ(calls, 5);
}

TEST_F(NodeTest, EnteringAndLeavingTheRunningScene) {
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    EXPECT_FALSE(child->isRunning());
    // Entering spreads downwards: the child was added while its parent stood outside, and it
    // starts to run together with the parent.
    scene->addChild(parent);
    EXPECT_TRUE(parent->isRunning());
    EXPECT_TRUE(child->isRunning());
    EXPECT_EQ(child->getScene(), scene);
    Node* late = Node::create();
    // A node added under a running one enters at once, however deep in the tree it is.
    child->addChild(late);
    EXPECT_TRUE(late->isRunning());
    // Keeps the whole branch alive after the removal, so that the pointers to child and late can
    // still be read.
    parent->retain();
    parent->removeFromParentAndCleanup(false);
    EXPECT_FALSE(parent->isRunning());
    EXPECT_FALSE(late->isRunning());
    EXPECT_EQ(child->getScene(), nullptr);
    parent->release();
}

TEST_F(NodeTest, SchedulesArePausedOutsideTheRunningSceneAndStoppedByCleanup) {
    Node* n = Node::create();
    n->retain();
    int calls = 0;
    // An interval of 0 means one call per frame, so the counts below equal the frames spent in the
    // running scene: 3 at first, then 3 + 2 = 5.
    n->schedule([&](float) { ++calls; }, 0, "tick");
    stepFrames(3);
    EXPECT_EQ(calls, 0);  // not in the running scene yet
    scene->addChild(n);
    stepFrames(3);
    EXPECT_EQ(calls, 3);
    n->removeFromParentAndCleanup(false);  // paused, kept
    stepFrames(3);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(n->isScheduled("tick"));
    scene->addChild(n);
    stepFrames(2);
    EXPECT_EQ(calls, 5);
    n->removeFromParent();  // cleanup: gone for good
    EXPECT_FALSE(n->isScheduled("tick"));
    // Coming back resumes what was paused, but the cleanup has erased the schedule, so the count
    // stays at 5.
    scene->addChild(n);
    stepFrames(2);
    EXPECT_EQ(calls, 5);
    n->release();
}

TEST_F(NodeTest, CleanupStopsActionsOfTheWholeSubtree) {
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    scene->addChild(parent);
    child->runAction(MoveBy::create(1, Vec2(60, 0)));
    parent->runAction(RotateBy::create(1, 90));
    int childCalls = 0;
    child->schedule([&](float) { ++childCalls; }, 0, "c");
    stepFrames(6);
    // The move covers 60 units in one second and a frame is a sixtieth of a second, so six frames
    // bring it to 6.
    EXPECT_NEAR(child->getPositionX(), 6, 1e-3);
    EXPECT_EQ(child->getNumberOfRunningActions(), 1u);
    parent->retain();
    // Removes the parent alone, yet the cleanup goes down the subtree and stops the child's action
    // and schedule too.
    parent->removeFromParent();
    EXPECT_EQ(child->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(parent->getNumberOfRunningActions(), 0u);
    EXPECT_FALSE(child->isScheduled("c"));
    scene->addChild(parent);
    stepFrames(6);
    // Six more frames in the scene change neither the position nor the number of calls, so nothing
    // was merely paused.
    EXPECT_NEAR(child->getPositionX(), 6, 1e-3);
    EXPECT_EQ(childCalls, 6);
    parent->release();
}

TEST_F(NodeTest, ActionsWaitWhileTheNodeIsOutsideTheScene) {
    Node* n = Node::create();
    n->retain();
    n->runAction(MoveBy::create(1, Vec2(60, 0)));
    stepFrames(10);
    // The ten frames outside the scene do not count towards the action. It needs its full 60
    // frames after the node has entered.
    EXPECT_EQ(n->getPositionX(), 0);
    scene->addChild(n);
    stepFrames(60);
    EXPECT_NEAR(n->getPositionX(), 60, 1e-3);
    n->release();
}

TEST_F(NodeTest, AFreedNodeLeavesNoSchedulerOrListenerEntry) {
    EventDispatcher* input = Director::getInstance()->getEventDispatcher();
    const size_t before = input->listenerCount();
    auto* probe = Probe::create("gone");
    probe->retain();
    scene->addChild(probe);
    probe->schedule([probe](float) { probe->value++; }, 0, "touch-me");
    auto* l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [probe](Touch*, Event*) {
        probe->value++;
        return true;
    };
    input->addEventListenerWithSceneGraphPriority(l, probe);
    stepFrames(1);
    EXPECT_EQ(probe->value, 1);
    // Dropped without cleanup (as a tree torn down by its last owner would be).
    probe->removeFromParentAndCleanup(false);
    probe->release();
    EXPECT_EQ(input->listenerCount(), before);
    stepFrames(3);  // the callback must not run on freed memory (ASan checks)
    input->touchBegan(0, Vec2(1, 1));
    input->touchEnded(0, Vec2(1, 1));
}

TEST_F(NodeTest, LayersAndScenesFillTheVisibleArea) {
    // Boots again with another size before the scene and layer are made, because they take their
    // content size from the visible area when they are created.
    bootHeadless(720, 540);
    Scene* s = Scene::create();
    Layer* l = Layer::create();
    EXPECT_EQ(s->getContentSize(), Size(720, 540));
    EXPECT_EQ(l->getContentSize(), Size(720, 540));
    EXPECT_TRUE(l->isIgnoreAnchorPointForPosition());
    l->setPosition(10, 20);
    // A layer ignores its anchor for positioning, so its box starts exactly at (10, 20).
    expectRect(l->getBoundingBox(), 10, 20, 720, 540, "layer");
    // With no layer among its children, the scene gives its own type name.
    EXPECT_EQ(s->firstLayerName(), "Scene");
    // A plain node is not taken for a layer, even though its z puts it first.
    s->addChild(Node::create(), -5);
    s->addChild(l, 3);
    s->addChild(Layer::create(), -1);  // added later: not the first layer
    EXPECT_EQ(s->firstLayerName(), "Layer");
    ReleasePool::drain();
}

}  // namespace

// Boxes overlap when they share any point: edges and corners that only touch count, a gap of
// any size does not; the test is symmetric.
TEST(RectTest, TouchingEdgesAndCornersCountAsOverlap) {
    const Rect a(0, 0, 10, 10);
    struct Case {
        Rect b;
        bool overlap;
    };
    for (const Case& c :
         {Case{Rect(5, 5, 10, 10), true}, Case{Rect(10, 0, 5, 10), true}, Case{Rect(-5, 0, 5, 10), true},
          Case{Rect(0, 10, 10, 5), true}, Case{Rect(0, -5, 10, 5), true}, Case{Rect(10, 10, 5, 5), true},
          Case{Rect(2, 2, 1, 1), true}, Case{Rect(10.001f, 0, 5, 10), false}, Case{Rect(0, -5.001f, 10, 5), false},
          Case{Rect(11, 11, 5, 5), false}}) {
        EXPECT_EQ(a.intersectsRect(c.b), c.overlap) << c.b.origin.x << "," << c.b.origin.y;
        EXPECT_EQ(c.b.intersectsRect(a), c.overlap) << c.b.origin.x << "," << c.b.origin.y;
    }
}
