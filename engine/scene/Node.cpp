#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>

#include "engine/action/Action.h"
#include "engine/action/ActionManager.h"
#include "engine/base/CacheAhead.h"
#include "engine/base/CloseHoles.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/sched/Scheduler.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

namespace engine {

namespace {
uint64_t gArrival = 0;

// How many children ahead the walk asks for a child's two first lines (what it reads of it): far
// enough that a child far beyond the caches has arrived when the walk reaches it (at 100,000
// sprites, 16 ahead left the walk 1.6 times the skilled loop's wall time, 64 ahead 1.4 times).
constexpr size_t kAhead = 64;

// A removal reads and writes the child's node and its actions. In a large scene those lie far
// beyond the caches, and removing many children goes through them in the list's order
// (removeAllChildren, and callers that remove them one by one from the front): so each removal
// asks for the lines of the child kRemoveAhead places on. Nodes and actions are placed in the order
// they are made (engine/base/SmallPool.h), and a node is usually given its actions as it is made:
// the kRemoveLines lines from the node's start hold the node and most of what was made just after
// it. Where they do not, the lines are asked for in vain, at a few instructions a child.
constexpr size_t kRemoveAhead = 12;
constexpr size_t kRemoveLines = 8;
inline void askForRemoval(const Node* n) { cache_ahead::askForLines(n, kRemoveLines); }

// Retained copy of a child list, so handlers that change the tree cannot pull nodes away under
// the walk.
// (Holes are left out.)
std::vector<RefPtr<Node>> snapshot(const ChildList& children) {
    std::vector<RefPtr<Node>> out;
    out.reserve(children.size());
    for (Node* c : children)
        if (c) out.emplace_back(c);
    return out;
}

// The removeAllChildren walks in progress, innermost first. A walk goes by index over its
// parent's own list; closeHoles and sortChildren move the entries, so they tell the walks over
// that list to start again.
struct ChildWalk {
    const Node* parent;
    bool moved;
    ChildWalk* outer;
};
ChildWalk* gWalks = nullptr;

void listMoved(const Node* parent) {
    for (ChildWalk* w = gWalks; w; w = w->outer)
        if (w->parent == parent) w->moved = true;
}
}  // namespace

Node::Node() : arrival_(++gArrival) {}

Node* Node::create() {
    return createWith(new Node(), [](Node*) { return true; });
}

Node::~Node() {
    for (Node* c : children_) {
        if (!c) continue;
        c->parent_ = nullptr;
        c->release();
    }
    children_.clear();
    // Entries of the scheduler and the dispatcher hold plain pointers to this node; drop them.
    // Action entries retain their target, so none can be left when it dies.
    if (Director* d = Director::peekInstance()) {
        if (Scheduler* s = d->getScheduler()) s->unscheduleAllForTarget(scheduled_);
        if (EventDispatcher* e = d->getEventDispatcher()) e->removeEventListenersForTarget(this);
    }
}

// ---- tree ----

void Node::addChild(Node* child) { addChild(child, child ? child->localZ_ : 0, child ? child->tag_ : kInvalidTag); }

void Node::addChild(Node* child, int localZOrder) { addChild(child, localZOrder, child ? child->tag_ : kInvalidTag); }

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (!child) {
        log("Node::addChild: null child refused (parent %s)", typeName().c_str());
        return;
    }
    if (child->parent_) {
        log("Node::addChild: %s already has a parent; refused", child->typeName().c_str());
        return;
    }
    for (const Node* n = this; n; n = n->parent_) {
        if (n == child) {
            log("Node::addChild: %s cannot be a child of its own subtree; refused", child->typeName().c_str());
            return;
        }
    }
    child->retain();
    child->parent_ = this;
    child->localZ_ = localZOrder;
    child->tag_ = tag;
    child->arrival_ = ++gArrival;
    child->indexInParent_ = children_.numberAt(children_.size());
    children_.push_back(child);
    draw_.leafSprite = false;
    childrenDirty_ = true;
    if (running_) child->onEnter();
}

void Node::closeHoles() const {
    if (gWalks) listMoved(this);
    const size_t lead =
        engine::closeHoles(children_, [this](Node* c, size_t k) { c->indexInParent_ = children_.numberAt(k); });
    children_.raiseBase(uint32_t(lead));
    children_.setHoles(0);
    draw_.leafSprite = sprite_ && children_.empty();
}

void Node::sortChildren() const {
    if (children_.holes()) closeHoles();
    if (!childrenDirty_) return;
    if (gWalks) listMoved(this);
    std::stable_sort(children_.begin(), children_.end(), [](const Node* a, const Node* b) {
        if (a->localZ_ != b->localZ_) return a->localZ_ < b->localZ_;
        return a->arrival_ < b->arrival_;
    });
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->indexInParent_ = children_.numberAt(i);
    childrenDirty_ = false;
}

const std::vector<Node*>& Node::getChildren() const {
    sortChildren();
    return children_.vec();
}

Node* Node::getChildByTag(int tag) const {
    sortChildren();
    for (Node* c : children_)
        if (c->tag_ == tag) return c;
    return nullptr;
}

inline size_t Node::placeOf(const Node* c) const {
    const size_t at = children_.indexOf(c->indexInParent_);
    return c->parent_ == this && at < children_.size() && children_[at] == c ? at : children_.size();
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child) return;
    const size_t place = placeOf(child);
    if (place == children_.size()) return;
    if (place + kRemoveAhead < children_.size())
        if (const Node* n = children_[place + kRemoveAhead]) askForRemoval(n);
    // Keep the child alive through its exit handlers.
    RefPtr<Node> keep(child);
    if (child->running_) child->onExit();
    if (cleanup) child->cleanup();
    // Handlers may have changed the list (its place is kept up to date): look again.
    const size_t at = placeOf(child);
    if (at == children_.size()) return;
    children_[at] = nullptr;
    child->parent_ = nullptr;
    child->release();
    // Close the holes once they are half the list: linear over any run of removals.
    if (children_.addHole() * 2 >= children_.size()) closeHoles();
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeAllChildren(bool cleanup) {
    if (children_.size() == children_.holes()) return;
    // One pass over the list itself, without a copy: handlers run from inside it may remove
    // children (leaving holes), add some (found by their arrival, later than the walk's start:
    // they stay), or close the holes and re-sort, after which the walk starts again from the
    // front, where only children it has not reached (and the newcomers) are left.
    RefPtr<Node> self(this);  // a handler may remove this node from its parent
    const uint64_t start = gArrival;
    ChildWalk walk{this, false, gWalks};
    gWalks = &walk;
    for (size_t i = 0; i < children_.size(); ++i) {
        if (i + kRemoveAhead < children_.size())
            if (const Node* later = children_[i + kRemoveAhead]) askForRemoval(later);
        Node* c = children_[i];
        if (!c || c->arrival_ > start) continue;
        RefPtr<Node> keep(c);  // through its exit handlers
        if (c->running_) c->onExit();
        if (cleanup) c->cleanup();
        // Handlers may have moved or removed it (its place is kept up to date).
        if (const size_t at = placeOf(c); at < children_.size()) {
            children_[at] = nullptr;
            children_.addHole();
            c->parent_ = nullptr;
            c->release();
        }
        if (walk.moved) {
            walk.moved = false;
            i = size_t(-1);  // from the front again
        }
    }
    gWalks = walk.outer;
    if (children_.holes() == children_.size()) {
        listMoved(this);
        children_.clear();
        children_.setHoles(0);
        draw_.leafSprite = sprite_;
    } else {
        closeHoles();
    }
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (parent_) parent_->removeChild(this, cleanup);
}

void Node::cleanup() {
    if (Director* d = Director::peekInstance()) {
        if (ActionManager* a = d->getActionManager()) a->removeAllActionsFromTarget(this);
        if (Scheduler* s = d->getScheduler()) s->unscheduleAllForTarget(scheduled_);
        if (EventDispatcher* e = d->getEventDispatcher()) e->removeEventListenersForTarget(this);
    }
    for (const RefPtr<Node>& c : snapshot(children_)) c->cleanup();
}

const std::string& Node::Name::get() const {
    static const std::string empty;
    return cold_ ? cold_->name : empty;
}

void Node::setLocalZOrder(int z) {
    if (z == localZ_) return;
    localZ_ = z;
    if (parent_) parent_->childrenDirty_ = true;
}

// ---- geometry ----

void Node::setScaleX(float s) { scale_.x = s; }
void Node::setScaleY(float s) { scale_.y = s; }
void Node::setAnchorPoint(const Vec2& a) { anchor_ = a; }
void Node::setContentSize(const Size& s) { contentSize_ = s; }
void Node::setIgnoreAnchorPointForPosition(bool ignore) {
    ignoreAnchor_ = ignore;
    if (draw_.quad == Quad::Plain) draw_.quad = Quad::Dirty;  // Plain quads are placed by their anchor
}

uint8_t Node::displayedOpacity() const {
    // Same order of rounding as visit(): from the root down.
    if (parent_ && parent_->cascadeOpacity_) return uint8_t(unsigned(opacity_) * parent_->displayedOpacity() / 255);
    return opacity_;
}

AffineTransform Node::nodeToParentTransform() const { return localTransform(); }

AffineTransform Node::nodeToWorldTransform() const {
    AffineTransform t = nodeToParentTransform();
    for (const Node* p = parent_; p; p = p->parent_) t = p->nodeToParentTransform().concat(t);
    return t;
}

AffineTransform Node::worldToNodeTransform() const { return nodeToWorldTransform().inverted(); }

Vec2 Node::convertToNodeSpace(const Vec2& world) const { return worldToNodeTransform().apply(world); }

Vec2 Node::convertToWorldSpace(const Vec2& local) const { return nodeToWorldTransform().apply(local); }

Rect Node::getBoundingBox() const {
    return nodeToParentTransform().applyToRect(Rect(0, 0, contentSize_.width, contentSize_.height));
}

// ---- running ----

void Node::onEnter() {
    running_ = true;
    if (Director* d = Director::peekInstance()) {
        if (Scheduler* s = d->getScheduler()) s->resumeTarget(scheduled_);
        if (runsActions())
            if (ActionManager* a = d->getActionManager()) a->targetStarted(this);
    }
    for (const RefPtr<Node>& c : snapshot(children_))
        if (c->parent_ == this && !c->running_) c->onEnter();
}

void Node::onExit() {
    running_ = false;
    if (Director* d = Director::peekInstance()) {
        if (Scheduler* s = d->getScheduler()) s->pauseTarget(scheduled_);
        if (runsActions())
            if (ActionManager* a = d->getActionManager()) a->targetStopped(this);
    }
    for (const RefPtr<Node>& c : snapshot(children_))
        if (c->parent_ == this && c->running_) c->onExit();
}

Scene* Node::getScene() const {
    const Node* n = this;
    while (n->parent_) n = n->parent_;
    return dynamic_cast<Scene*>(const_cast<Node*>(n));
}

// ---- view size ----

void Node::onVisibleSizeChanged(const Size&) {}

void Node::visibleSizeChanged(const Size& visibleSize) {
    RefPtr<Node> keep(this);
    onVisibleSizeChanged(visibleSize);
    for (const RefPtr<Node>& c : snapshot(children_))
        if (c->parent_ == this) c->visibleSizeChanged(visibleSize);
}

void Node::remapPlace(const AffineTransform& m) {
    setPosition(m.apply(position_));
    if (Director* d = Director::peekInstance())
        if (ActionManager* a = d->getActionManager()) a->remapPlacesOfTarget(this, m);
}

// ---- actions ----

Action* Node::runAction(Action* action) {
    if (!action) return nullptr;
    Director::getInstance()->getActionManager()->addAction(action, this);
    return action;
}

void Node::stopAllActions() {
    if (Director* d = Director::peekInstance())
        if (ActionManager* a = d->getActionManager()) a->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
    if (!action) return;
    if (Director* d = Director::peekInstance())
        if (ActionManager* a = d->getActionManager()) a->removeAction(action);
}

void Node::stopActionByTag(int tag) {
    if (Director* d = Director::peekInstance())
        if (ActionManager* a = d->getActionManager()) a->removeActionByTag(tag, this);
}

size_t Node::getNumberOfRunningActions() const {
    if (Director* d = Director::peekInstance())
        if (ActionManager* a = d->getActionManager()) return a->numberOfRunningActionsInTarget(this);
    return 0;
}

// ---- scheduler ----

void Node::schedule(std::function<void(float)> callback, float interval, const std::string& key) {
    schedule(std::move(callback), interval, kRepeatForever, 0, key);
}

void Node::schedule(std::function<void(float)> callback, float interval, unsigned repeat, float delay,
                    const std::string& key) {
    Director::getInstance()->getScheduler()->schedule(std::move(callback), scheduled_, interval, repeat, delay,
                                                      !running_, key);
}

void Node::scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key) {
    Director::getInstance()->getScheduler()->scheduleOnce(std::move(callback), scheduled_, delay, !running_, key);
}

void Node::unschedule(const std::string& key) {
    if (Director* d = Director::peekInstance())
        if (Scheduler* s = d->getScheduler()) s->unschedule(key, scheduled_);
}

bool Node::isScheduled(const std::string& key) const {
    if (Director* d = Director::peekInstance())
        if (Scheduler* s = d->getScheduler()) return s->isScheduled(key, scheduled_);
    return false;
}

void Node::unscheduleAllCallbacks() {
    if (Director* d = Director::peekInstance())
        if (Scheduler* s = d->getScheduler()) s->unscheduleAllForTarget(scheduled_);
}

// ---- drawing ----

// GCC's vectoriser packs the walk's scalar arithmetic into vectors and back again for every
// sprite, which costs more than the arithmetic itself.
#if defined(__GNUC__) && !defined(__clang__)
#define SOLAR_NO_SLP __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define SOLAR_NO_SLP
#endif

SOLAR_NO_SLP void Node::visit(Renderer& renderer, const AffineTransform& parentToWorld, uint8_t parentOpacity) {
    if (!visible_) return;
    const AffineTransform world = parentToWorld.concat(localTransform());
    const uint8_t shown = uint8_t(unsigned(opacity_) * parentOpacity / 255);
    if (children_.empty()) {
        draw(renderer, world, shown);
        return;
    }
    const uint8_t passed = cascadeOpacity_ ? shown : 255;
    sortChildren();
    // Sprites without children are drawn here in one go, under this node's transform to pixels
    // (the design mapping applied once for all of them).
    const AffineTransform worldPx = renderer.pixelTransform().concat(world);
    // Index walk: drawing does not change the tree. One loop for each kind of transform and
    // opacity, so that their tests are made once.
    auto walk = [&]<bool AxisAligned, bool Opaque>() __attribute__((always_inline)) {
        // The leaves write through the cursor held here; anything else draws through the renderer,
        // which gets it back first.
        // The transform is copied here too, so that the vertex writes (floats) are not taken for
        // writes of it and it stays in registers.
        Renderer::QuadCursor cursor = renderer.takeCursor();
        const Sprite::LeafMapping toPixels(worldPx);
        auto visitChild = [&](Node * c) __attribute__((always_inline)) {
            if (c->isPlainLeaf()) [[likely]] {
                static_cast<Sprite*>(c)->drawPlainLeaf<AxisAligned, Opaque>(renderer, cursor, toPixels, passed);
            } else if (c->draw_.leafSprite) {
                static_cast<Sprite*>(c)->drawLeaf<AxisAligned, Opaque>(renderer, cursor, toPixels, passed);
            } else {
                renderer.giveCursor(cursor);
                c->visit(renderer, world, passed);
                cursor = renderer.takeCursor();
            }
        };
        size_t i = 0;
        const size_t n = children_.size();
        Node* const* kids = children_.data();
        for (; i < n && kids[i]->localZ_ < 0; ++i) visitChild(kids[i]);
        renderer.giveCursor(cursor);
        draw(renderer, world, shown);
        cursor = renderer.takeCursor();
        // A large scene's nodes are not in the caches: ask for the bytes a child's walk reads (its
        // first 128, on two or three lines) a few children ahead; the children array itself is
        // read in order. Two children a turn, so the loop's own count is made half as often.
        auto ask = [&](size_t k) __attribute__((always_inline)) { cache_ahead::askForBytes<2 * kCacheLine>(kids[k]); };
        for (; i + kAhead + 1 < n; i += 2) {
            ask(i + kAhead);
            ask(i + kAhead + 1);
            visitChild(kids[i]);
            visitChild(kids[i + 1]);
        }
        for (; i < n; ++i) visitChild(kids[i]);
        renderer.giveCursor(cursor);
    };
    const bool axisAligned = worldPx.b == 0 && worldPx.c == 0;
    if (axisAligned && passed == 255)
        walk.template operator()<true, true>();
    else if (axisAligned)
        walk.template operator()<true, false>();
    else if (passed == 255)
        walk.template operator()<false, true>();
    else
        walk.template operator()<false, false>();
}

void Node::draw(Renderer&, const AffineTransform&, uint8_t) {}

}  // namespace engine
