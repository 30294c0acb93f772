// Nodes and actions come from the small-object pool. Their deletes must give back the size their
// news took: a cell given back as a larger size would later overlap its neighbour.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/SmallPool.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {
// A node made the way the game's own scenes are (new (std::nothrow), then init).
struct Probe : Node {
    static Probe* make() { return new (std::nothrow) Probe(); }
    double extra[3] = {};
};
// Aligned beyond what operator new gives by itself.
struct alignas(64) WideProbe : Node {
    static WideProbe* make() { return new WideProbe(); }
    float lane[16] = {};
};
}  // namespace

// Nodes and actions come from the pool, and their deletes give back what their news took: the
// pool's count returns to where it was. A Sequence's size depends on its members; a node made
// with new (std::nothrow) goes through the same pool.
TEST(PooledObjects, NodesAndActionsGiveBackTheSizeTheyTook) {
    // Under AddressSanitizer the pool is off, and the sanitizer checks each delete's size.
    const bool counted = small_pool::enabled();
    const std::size_t before = small_pool::usage().inUse;
    {
        RefPtr<Node> node(Node::create());
        RefPtr<Sprite> sprite(Sprite::create());
        RefPtr<Node> nothrow(Probe::make());
        nothrow->release();  // the new's own reference
        std::vector<RefPtr<Action>> actions;
        for (int members : {0, 1, 3, 6, 9}) {
            std::vector<Action*> m;
            for (int i = 0; i < members; ++i) m.push_back(MoveBy::create(1, Vec2(1, 1)));
            m.push_back(nullptr);  // left out, and not counted in the size
            actions.emplace_back(Sequence::create(m));
        }
        actions.emplace_back(RepeatForever::create(RotateBy::create(2, 360)));
        if (counted) { EXPECT_GT(small_pool::usage().inUse, before); }
        ReleasePool::drain();
    }
    if (counted) { EXPECT_EQ(small_pool::usage().inUse, before); }
}

TEST(PooledObjects, AnOverAlignedNodeGetsItsAlignment) {
    std::vector<RefPtr<Node>> nodes;
    for (int i = 0; i < 8; ++i) {
        WideProbe* w = WideProbe::make();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % 64, 0u);
        nodes.emplace_back(w);
        w->release();
    }
}
