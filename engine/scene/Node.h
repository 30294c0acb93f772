#pragma once
// The scene-graph node.
//
// Geometry: a node's content rectangle is (0,0)-(contentSize); the anchor point (fractions of the
// content size) is the point placed at `position` in the parent's space, and the point scale and
// rotation turn around. Rotation is in degrees, positive clockwise. The y axis points up.
//
// Ownership: a parent retains its children; `create()` returns autoreleased nodes.
//
// Running scene: a node is "running" between onEnter and onExit, i.e. while it is in the tree of
// the director's running scene (or of the incoming scene of a transition). Its actions, scheduled
// callbacks and event listeners only run while it is running. Removing with cleanup (the default)
// stops them for good.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/base/BitCast.h"
#include "engine/base/Ref.h"
#include "engine/base/SmallPool.h"
#include "engine/base/Types.h"
#include "engine/sched/Scheduler.h"

namespace engine {

class Action;
class Renderer;
class Texture;
class Node;
class Scene;

// A node's children: a vector held apart, so that a node without children (most sprites) keeps
// one pointer for them, not a whole vector. The vector interface its users need; iteration over
// plain pointers.
//
// Each child keeps its place as a number (Node::indexInParent_) that is its index plus base().
// Closing holes at the front of the list moves the entries down and raises the base by as many:
// the children that moved by exactly that keep their number, so removing children one by one
// from the front never writes to the ones that stay. What the numbering buys: a removal finds its
// child without a search, and a teardown of many children one by one stays linear and touches only
// the children removed; it matters for parents of thousands of children (a screen of the game has
// a few dozen, where a search would do as well). Node uses it through numberAt, indexOf and
// raiseBase alone.
class ChildList {
public:
    bool empty() const { return !s_ || s_->v.empty(); }
    size_t size() const { return s_ ? s_->v.size() : 0; }
    Node** data() { return s_ ? s_->v.data() : nullptr; }
    Node* const* data() const { return s_ ? s_->v.data() : nullptr; }
    Node** begin() { return data(); }
    Node** end() { return data() + size(); }
    Node* const* begin() const { return data(); }
    Node* const* end() const { return data() + size(); }
    Node*& operator[](size_t i) { return s_->v[i]; }
    Node* operator[](size_t i) const { return s_->v[i]; }
    void push_back(Node* n) {
        if (!s_) s_ = std::make_unique<Store>();
        s_->v.push_back(n);
    }
    void resize(size_t n) {
        if (n == 0 && !s_) return;
        if (!s_) s_ = std::make_unique<Store>();
        s_->v.resize(n);
    }
    void clear() {
        if (s_) s_->v.clear();
    }
    const std::vector<Node*>& vec() const {
        static const std::vector<Node*> none;
        return s_ ? s_->v : none;
    }
    // The number of the entry at index i (wraps around: only differences are meaningful).
    uint32_t numberAt(size_t i) const { return uint32_t(i) + base(); }
    // The index of the entry numbered `number`: size() or more for a number past the list. A
    // stale number may name another entry, so callers check the entry they find.
    size_t indexOf(uint32_t number) const { return uint32_t(number - base()); }
    void raiseBase(uint32_t by) {
        if (s_) s_->base += by;
    }
    // The null entries (holes) removals left in the list.
    uint32_t holes() const { return s_ ? s_->holes : 0; }
    void setHoles(uint32_t n) {
        if (s_) s_->holes = n;
    }
    // One more hole (the list is not empty); returns the holes now.
    uint32_t addHole() { return ++s_->holes; }

private:
    uint32_t base() const { return s_ ? s_->base : 0; }
    struct Store {
        std::vector<Node*> v;
        uint32_t base = 0;
        uint32_t holes = 0;
    };
    std::unique_ptr<Store> s_;
};

class Node : public Ref, public small_pool::Pooled {
public:
    static Node* create();
    ~Node() override;
    // A frame reads the first two cache lines' worth of a node's bytes (see the order of the
    // fields).
    static constexpr std::size_t kCacheLine = 64;

    // Most derived class name, for dumps and traces ("Node", "Sprite", "Button", "HomeLayer", ...).
    // Every subclass that shows up in a dump overrides it.
    virtual std::string typeName() const { return "Node"; }

    // ---- tree ----
    // Equal z keeps the order of insertion. Adding a node that already has a parent is refused
    // (logged).
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    // Children sorted by (z, order of insertion): the draw order.
    const std::vector<Node*>& getChildren() const;
    size_t getChildrenCount() const { return children_.size() - children_.holes(); }
    Node* getParent() const { return parent_; }
    // First direct child with the tag, or null.
    Node* getChildByTag(int tag) const;
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeAllChildren(bool cleanup = true);
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    // Stops actions and scheduled callbacks and removes listeners of this node and its subtree.
    virtual void cleanup();

    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const std::string& getName() const { return name_.get(); }
    void setName(const std::string& n) { name_ = n; }
    int getLocalZOrder() const { return localZ_; }
    // Re-sorts the node among its siblings (keeps insertion order among equal z).
    virtual void setLocalZOrder(int z);
    // Insertion order among siblings, used to break z ties (larger is later).
    uint64_t orderOfArrival() const { return arrival_; }

    // ---- geometry ----
    const Vec2& getPosition() const { return position_; }
    // Position, rotation and opacity are set directly (not virtual): the action steps set them on
    // every node every frame, and nothing draws differently for how they were set.
    void setPosition(const Vec2& p) { position_ = p; }
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    float getPositionX() const { return position_.x; }
    float getPositionY() const { return position_.y; }
    void setPositionX(float x) { setPosition(Vec2(x, position_.y)); }
    void setPositionY(float y) { setPosition(Vec2(position_.x, y)); }
    float getScale() const { return scale_.x; }  // scale x (as the Parts read "the scale")
    float getScaleX() const { return scale_.x; }
    float getScaleY() const { return scale_.y; }
    virtual void setScale(float s) {
        setScaleX(s);
        setScaleY(s);
    }
    void setScale(float sx, float sy) {
        setScaleX(sx);
        setScaleY(sy);
    }
    virtual void setScaleX(float s);
    virtual void setScaleY(float s);
    float getRotation() const { return rotation_; }
    void setRotation(float degrees) {
        if (degrees != rotation_) setNewRotation(degrees);
    }
    // setRotation for a caller that sets a new angle every time (a turn's step): the same without
    // the test for an unchanged angle, which only skips working out the same cos and sin again.
    void setNewRotation(float degrees) {
        rotation_ = degrees;
        const double r = double(degrees) * M_PI / 180.0;
        turn_.cos = float(std::cos(r));
        turn_.sin = float(std::sin(r));
    }
    const Vec2& getAnchorPoint() const { return anchor_; }
    virtual void setAnchorPoint(const Vec2& a);
    const Size& getContentSize() const { return contentSize_; }
    virtual void setContentSize(const Size& s);
    // When true (layers and scenes do this), the anchor point is ignored for positioning: the
    // node's origin is placed at `position`.
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return ignoreAnchor_; }

    bool isVisible() const { return visible_; }
    virtual void setVisible(bool v) { visible_ = v; }
    uint8_t getOpacity() const { return opacity_; }
    void setOpacity(uint8_t o) { opacity_ = o; }
    const Color3B& getColor() const { return color_; }
    virtual void setColor(const Color3B& c) { color_ = c; }
    // Whether children multiply their opacity by this node's (cascading); on by default.
    void setCascadeOpacityEnabled(bool on) { cascadeOpacity_ = on; }
    bool isCascadeOpacityEnabled() const { return cascadeOpacity_; }
    // Opacity as displayed: own opacity times the cascading parents' (0..255).
    uint8_t displayedOpacity() const;

    // Node space to parent space.
    AffineTransform nodeToParentTransform() const;
    AffineTransform nodeToWorldTransform() const;
    AffineTransform worldToNodeTransform() const;
    Vec2 convertToNodeSpace(const Vec2& world) const;
    Vec2 convertToWorldSpace(const Vec2& local) const;
    // Axis-aligned box of the transformed content rectangle, in the parent's coordinates.
    virtual Rect getBoundingBox() const;

    // ---- running ----
    bool isRunning() const { return running_; }
    // Called when the node (and recursively its children) enters / leaves the running scene.
    // Overrides must call the base.
    virtual void onEnter();
    virtual void onExit();
    // The scene this node is in (walks up), or null.
    Scene* getScene() const;

    // ---- view size ----
    // The layout hook. When the visible size changes while this node is in the running scene (the
    // page turn's two scenes included), the director calls it on every node of the tree, parents
    // before children, at the start of the first frame after the change, before any input,
    // scheduled callback or action of that frame (Director::setFrameSize). An override places what
    // it owns for the new size exactly as it would if it had been built at that size, and calls
    // the base (which does nothing; scenes and layers take the visible size as their content
    // size). Nodes built inside the call are built at the new size already and may be called too,
    // so a hook must give the same result when it runs twice.
    virtual void onVisibleSizeChanged(const Size& visibleSize);
    // Runs the hook on this node, then on every child that is still its child (over a snapshot:
    // a hook may add or remove children).
    void visibleSizeChanged(const Size& visibleSize);
    // Moves the node by `m` (its parent's coordinates) together with the places its running
    // actions go through (Action::remapPlaces): a node in flight goes on along the mapped path.
    void remapPlace(const AffineTransform& m);

    // ---- actions ----
    // Runs the action on this node; returns it. The node must be the action's only target.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    size_t getNumberOfRunningActions() const;

    // ---- scheduler ----
    // Calls `callback(dt)` every `interval` seconds (0: every frame), `repeat` more times after
    // the first (kRepeatForever: endless), first after `delay`. Scheduling a key that is already
    // scheduled for this node replaces it (no double calls). dt passed is the interval elapsed.
    static constexpr unsigned kRepeatForever = 0xffffffffu;
    void schedule(std::function<void(float)> callback, float interval, const std::string& key);
    void schedule(std::function<void(float)> callback, float interval, unsigned repeat, float delay,
                  const std::string& key);
    void scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    void unscheduleAllCallbacks();

    // ---- drawing ----
    // Walks the subtree in draw order (children with z < 0, self, the rest) and emits quads.
    virtual void visit(Renderer& renderer, const AffineTransform& parentToWorld, uint8_t parentOpacity);
    // Emits this node's own quads; the base draws nothing.
    virtual void draw(Renderer& renderer, const AffineTransform& nodeToWorld, uint8_t opacity);

    // User data slot for tools (the headless dump uses none of it).
    void* getUserData() const { return name_.userData(); }
    void setUserData(void* p) { name_.setUserData(p); }

protected:
    Node();
    // Sorts children_ if dirty (closing the holes first).
    void sortChildren() const;
    AffineTransform localTransform() const;

    // The fields are ordered by how a frame reads them. The first 64 bytes (with Ref's) are what
    // the action steps and the walk read of every node, and the next 64 what the walk reads to
    // draw a node's own textured quad (Sprite's): a frame reads 128 bytes in one run of a sprite.
    // The tree links, names and the rest, which a steady frame does not read, come after.

    // ---- read every frame (line 0, after the vtable and Ref's count) ----
    uint8_t opacity_ = 255;
    bool visible_ = true;
    bool running_ = false;
    bool quadTurned_ = false;  // Renderer::isTurned(quadUV_)
    Vec2 position_;
    Vec2 scale_{1, 1};  // x and y
    float rotation_ = 0;
    // cos and sin of rotation_, worked out when it is set (setRotation): the turn's step has few
    // values live around the library call, where the walk over the sprites would keep many. (Pairs
    // such as this, the position, the scale, the anchor and the size are read as one by the walk.)
    struct CosSin {
        float cos = 1, sin = 0;
    };
    CosSin turn_;
    bool ignoreAnchor_ = false;
    Vec2 anchor_;
    Size contentSize_;

    // ---- the textured quad the node draws, read by the walk (line 1; Sprite keeps it) ----
    // Dirty until brought up to date (Sprite::updateQuad); then Shown or Plain when the node shows
    // a texture of at least one pixel, else Hidden. Plain: shown, not turned (Renderer::isTurned),
    // with quadRect_ at (0, 0) and placed by its anchor (not ignoreAnchor_): the common sprite,
    // drawn the short way (Sprite::drawLeaf). Nodes that draw no single quad leave it Hidden.
    enum class Quad : uint8_t { Dirty, Shown, Plain, Hidden };
    // The quad's state, and whether the node is a Sprite (whose visit and draw are final) without
    // children, drawn by its parent's visit (Sprite::drawLeaf; kept up to date when children come
    // and go): side by side, so that the walk tests both of every child in one read (isPlainLeaf).
    struct DrawTag {
        Quad quad = Quad::Hidden;
        bool leafSprite = false;
    };
    mutable DrawTag draw_;
    bool isPlainLeaf() const { return bitCast<uint16_t>(draw_) == bitCast<uint16_t>(DrawTag{Quad::Plain, true}); }
    uint32_t quadTint_ = 0;           // color_ as the bytes of a Color4B with alpha 0
    Texture* quadTexture_ = nullptr;  // a reference held by the Sprite (Sprite::setTexture)
    // The drawn rectangle in node space and its corners' texture coordinates.
    Rect quadRect_;
    Vec2 quadUV_[4];

    // ---- not read by a steady frame ----
    // This node's place in its parent's children_, as ChildList numbers it (valid while it has a
    // parent).
    mutable uint32_t indexInParent_ = 0;
    // The place of this node's record in the event dispatcher's list of nodes with listeners
    // (kept by the dispatcher): adding and dropping its listeners go straight to it, and a node
    // without any reads nothing else.
    uint32_t listenersPlace_ = 0xffffffffu;
    Node* parent_ = nullptr;
    // Children in draw order once sorted. Removal leaves a null hole (so removing children one by
    // one, or all, stays linear); holes are closed before the list is sorted, read or walked.
    mutable ChildList children_;
    int tag_ = -1;
    int localZ_ = 0;
    uint64_t arrival_ = 0;
    // A name and the user data, kept apart from the node: most nodes have neither, and a frame
    // never reads them.
    class Name {
    public:
        Name& operator=(const std::string& n) {
            if (!n.empty() || cold_) cold().name = n;
            return *this;
        }
        const std::string& get() const;
        void* userData() const { return cold_ ? cold_->userData : nullptr; }
        void setUserData(void* p) {
            if (p || cold_) cold().userData = p;
        }

    private:
        struct Cold {
            std::string name;
            void* userData = nullptr;
        };
        Cold& cold() {
            if (!cold_) cold_ = std::make_unique<Cold>();
            return *cold_;
        }
        std::unique_ptr<Cold> cold_;
    };
    Name name_;

private:
    friend class ActionManager;
    // Closes the holes removal left in children_.
    void closeHoles() const;
    // Where c is in children_, or children_.size() when it is not this node's child. Used by the
    // removals alone, in Node.cpp, where it is defined.
    inline size_t placeOf(const Node* c) const;
    // The place of the first of the actions running on this node in the action manager's list;
    // the others are linked from there (kept by the action manager).
    uint32_t firstAction_ = 0xffffffffu;
    bool runsActions() const { return firstAction_ != 0xffffffffu; }
    // The scheduler's handle of this node's callbacks: scheduling, pausing and dropping them go
    // straight to their record, and a node without any reads nothing else.
    Scheduler::Handle scheduled_;
    friend class EventDispatcher;  // listenersPlace_

protected:
    // The byte-sized fields last, so that a subclass's own first small fields (Sprite's) fill the
    // rest of the node's last eight bytes.
    Color3B color_;
    bool cascadeOpacity_ = true;
    mutable bool childrenDirty_ = false;
    bool sprite_ = false;
};

// The body of nodeToParentTransform, inlined into the visits (the per-frame path).
__attribute__((always_inline)) inline AffineTransform Node::localTransform() const {
    // Scale and rotate about the anchor, then place the anchor at the position. Positive angles
    // turn clockwise with y pointing up.
    float ax = ignoreAnchor_ ? 0.f : anchor_.x * contentSize_.width;
    float ay = ignoreAnchor_ ? 0.f : anchor_.y * contentSize_.height;
    const float cs = turn_.cos, sn = turn_.sin;
    AffineTransform t;
    t.a = cs * scale_.x;
    t.b = -sn * scale_.x;
    t.c = sn * scale_.y;
    t.d = cs * scale_.y;
    t.tx = position_.x - (t.a * ax + t.c * ay);
    t.ty = position_.y - (t.b * ax + t.d * ay);
    return t;
}

constexpr int kInvalidTag = -1;

}  // namespace engine
