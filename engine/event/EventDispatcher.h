#pragma once
// Delivers touches and keys to listeners (see Event.h for the rules).
//
// Safety: a handler may remove its own node or listener, add listeners, or replace the running
// scene: the dispatcher works on a snapshot of retained listeners (and their nodes) and skips those
// removed meanwhile; listeners added during a dispatch get the next event. The Touch passed to a
// handler stays valid through the call. Listeners bound to nodes that are not running are skipped
// (visibility is the handler's business: widgets hit-test it). Input is ignored while disabled
// (during a page turn).
//
// Draw order: the listeners' nodes are ranked by a walk of their tree in draw order (children with
// z < 0, the node, the other children, as Node::visit draws them), made once per dispatch.
//
// Touch ids: each finger id has its own claimers; moved, ended and cancelled go only to them. A
// began for an id still in progress cancels the old touch first.
#include <cstdint>
#include <functional>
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
    // Drops the listeners bound to this node (not its children). Takes time in the number of that
    // node's listeners, whatever the number of others; a node without any costs a read of itself.
    void removeEventListenersForTarget(Node* node);
    void removeAllEventListeners();

    // Switching input off cancels the touches in progress first (their claimers get cancelled).
    void setEnabled(bool on);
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

    size_t listenerCount() const { return listeners_.size() - holes_; }

    // Runs at the start of every touch and key entry above, before anything is delivered (the
    // director lays out a screen whose size changed, so input meets the layout it maps to).
    void setBeforeInput(std::function<void()> fn) { beforeInput_ = std::move(fn); }

private:
    struct TouchState;
    enum class Phase { Moved, Ended, Cancelled };
    // Registered, enabled listeners of the kind that may receive input now, in delivery order.
    std::vector<RefPtr<EventListener>> sortedFor(EventListener::Kind kind) const;
    void add(EventListener* listener, Node* node, int priority);
    // Unregisters and drops the listeners picked; their claims end without a call.
    void removeListeners(const std::vector<EventListener*>& picked);
    // Takes a node's listener out of the node's list.
    void unlinkFromNode(EventListener* listener);
    struct NodeListeners;
    // The node's record, or null when it has no listeners here.
    NodeListeners* listenersOf(const Node* node);
    // A new record for a node without one; returns its place.
    uint32_t openNode(Node* node);
    // Frees the record at `place` and tells its node.
    void closeNode(uint32_t place);
    struct Dropped;
    // Marks the listener unregistered and moves the dispatcher's reference to it into `dropped`.
    void unregister(EventListener* listener, Dropped& dropped);
    // After unregistering: tidies the list, ends the dropped listeners' claims.
    void finishRemoval(Dropped& dropped);
    TouchState* findTouch(int id) const;
    // Removes the touch state and returns it (the caller deletes it).
    TouchState* takeTouch(int id);
    void deliver(Phase phase, int id, Vec2 location);
    void dispatchKey(int keyCode, bool pressed);
    void beforeInput();

    // In the order of registration. Removal leaves a null hole; the holes are closed once they are
    // half the list, so a run of removals stays linear.
    std::vector<RefPtr<EventListener>> listeners_;
    size_t holes_ = 0;
    // A listener's slot_ is its index in listeners_ plus this (see finishRemoval).
    size_t slotBase_ = 0;
    // The first of each node's listeners (the others linked through EventListener::nextOfNode_),
    // one record per node with listeners. The node keeps the place of its record
    // (Node::listenersPlace_): adding and dropping a node's listeners make no lookup, and a large
    // scene torn down in the order its listeners were added reads the records in order (a hash
    // map keyed by the node would miss the cache at every node). A free place is reused by the
    // next node; once none is in use the list starts over.
    static constexpr uint32_t kNoPlace = 0xffffffffu;
    struct NodeListeners {
        Node* node;  // null while the place is free
        union {
            EventListener* first;  // in use
            uint32_t nextFree;     // free: the next free place
        };
    };
    std::vector<NodeListeners> byNode_;
    uint32_t freeByNode_ = kNoPlace;  // the first free place
    size_t nodesWithListeners_ = 0;
    // The dispatcher is going: the nodes are not told (some may be gone already; a place left in a
    // node is checked against the record, so a later dispatcher never takes it for its own).
    bool closing_ = false;
    bool enabled_ = true;
    std::vector<TouchState*> touches_;
    unsigned touchSerial_ = 0;
    std::function<void()> beforeInput_;
};

}  // namespace engine
