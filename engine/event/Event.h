#pragma once
// Input events and listeners.
//
// Touches are one-by-one: a listener's onTouchBegan claims the touch by returning true; a claimed
// touch then gets moved, ended or cancelled. A swallowing listener that claims hides the touch
// from listeners below it. Listeners bound to a node (scene-graph priority) are asked in reverse
// draw order: the node drawn last first. Listeners with a fixed priority (registered without a
// node) come before (priority < 0) or after (priority > 0) the scene-graph ones.
//
// Keys: every keyboard listener of the running scene receives every press and release, the
// topmost node first, unless a handler stops propagation. Code 6 is the back key (Escape and
// Backspace on the desktop).
#include <functional>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/SmallPool.h"
#include "engine/base/Types.h"

namespace engine {

class Node;

namespace KeyCode {
constexpr int kBack = 6;
constexpr int kEnter = 35;
constexpr int kSpace = 59;
constexpr int kLeft = 26;
constexpr int kRight = 27;
constexpr int kUp = 28;
constexpr int kDown = 29;
constexpr int k0 = 76;   // k0 + n for the digit n
constexpr int kA = 124;  // kA + n for the n-th letter
}  // namespace KeyCode

class Touch : public Ref {
public:
    int getId() const { return id_; }
    // Design coordinates (world space of the scene).
    Vec2 getLocation() const { return location_; }
    Vec2 getPreviousLocation() const { return previous_; }
    Vec2 getStartLocation() const { return start_; }
    Vec2 getDelta() const { return location_ - previous_; }

    // Used by the dispatcher.
    void setTouchInfo(int id, Vec2 location, bool start);

private:
    int id_ = 0;
    Vec2 location_, previous_, start_;
};

class Event {
public:
    enum class Type { Touch, Keyboard, Custom };
    explicit Event(Type t) : type_(t) {}
    Type getType() const { return type_; }
    // The node the listener being called is bound to (null for fixed-priority listeners).
    Node* getCurrentTarget() const { return currentTarget_; }
    void setCurrentTarget(Node* n) { currentTarget_ = n; }
    void stopPropagation() { stopped_ = true; }
    bool isStopped() const { return stopped_; }

private:
    Type type_;
    Node* currentTarget_ = nullptr;
    bool stopped_ = false;
};

class EventListener : public Ref, public small_pool::Pooled {
public:
    enum class Kind { TouchOneByOne, Keyboard };
    Kind kind() const { return kind_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    Node* getSceneGraphNode() const { return node_; }
    int getFixedPriority() const { return fixedPriority_; }
    bool isRegistered() const { return registered_; }

protected:
    explicit EventListener(Kind k) : kind_(k) {}
    friend class EventDispatcher;
    Kind kind_;
    bool enabled_ = true;
    bool registered_ = false;
    Node* node_ = nullptr;  // non-owning; the dispatcher drops the listener when the node cleans up
    int fixedPriority_ = 0;
    // The dispatcher's bookkeeping while registered: the place in its list (as the dispatcher
    // numbers it: index plus a base), and the other listeners bound to the same node.
    size_t slot_ = 0;
    EventListener* prevOfNode_ = nullptr;
    EventListener* nextOfNode_ = nullptr;
};

class EventListenerTouchOneByOne : public EventListener {
public:
    static EventListenerTouchOneByOne* create();
    void setSwallowTouches(bool s) { swallow_ = s; }
    bool isSwallowTouches() const { return swallow_; }

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

private:
    EventListenerTouchOneByOne() : EventListener(Kind::TouchOneByOne) {}
    friend class EventDispatcher;
    bool swallow_ = false;
    std::vector<int> claimed_;  // touch ids this listener claimed
};

class EventListenerKeyboard : public EventListener {
public:
    static EventListenerKeyboard* create();
    std::function<void(int keyCode, Event*)> onKeyPressed;
    std::function<void(int keyCode, Event*)> onKeyReleased;

private:
    EventListenerKeyboard() : EventListener(Kind::Keyboard) {}
};

}  // namespace engine
