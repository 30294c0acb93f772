#pragma once
// Delivers touches and keys to listeners (see Event.h for the rules).
//
// Safety: a handler may remove its own node or listener, add listeners, or replace the running
// scene: the dispatcher works on a snapshot of retained listeners and skips those removed meanwhile.
// Listeners bound to nodes that are not running are skipped. Input is ignored while disabled
// (during a page turn).
#include <vector>

#include "engine/base/Ref.h"
#include "engine/event/Event.h"

namespace engine {

class Node;

class EventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher();

    // Retains the listener. The node's draw order decides the priority.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // priority != 0: lower values first; < 0 before scene-graph listeners, > 0 after.
    void addEventListenerWithFixedPriority(EventListener* listener, int priority);
    void removeEventListener(EventListener* listener);
    // Drops the listeners bound to this node (not its children).
    void removeEventListenersForTarget(Node* node);
    void removeAllEventListeners();

    void setEnabled(bool on) { enabled_ = on; }
    bool isEnabled() const { return enabled_; }

    // Touch input in design coordinates, one finger per id.
    void touchBegan(int id, Vec2 location);
    void touchMoved(int id, Vec2 location);
    void touchEnded(int id, Vec2 location);
    void touchCancelled(int id);
    // Cancels every touch in progress (used when input is switched off mid-touch).
    void cancelAllTouches();
    void keyPressed(int keyCode);
    void keyReleased(int keyCode);

    size_t listenerCount() const { return listeners_.size(); }

private:
    std::vector<RefPtr<EventListener>> sortedFor(EventListener::Kind kind) const;
    std::vector<RefPtr<EventListener>> listeners_;
    bool enabled_ = true;
    struct TouchState;
    std::vector<TouchState*> touches_;
};

}  // namespace engine
