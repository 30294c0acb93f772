#include "engine/event/EventDispatcher.h"

#include <algorithm>
#include <unordered_map>

#include "engine/base/CloseHoles.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"

namespace engine {

// Owned by touches_ through a raw pointer: whoever takes a state out with takeTouch has to delete
// it.
struct EventDispatcher::TouchState {
    int id = 0;
    unsigned serial = 0;  // tells a touch from a later one with the same id
    RefPtr<Touch> touch;
    std::vector<RefPtr<EventListenerTouchOneByOne>> claimers;
};

// Listeners taken out of the lists, released when it goes (once the lists are consistent: a
// listener's handlers may hold what calls back in here). A node's one or two listeners need no
// allocation.
struct EventDispatcher::Dropped {
    RefPtr<EventListener> few[2];
    size_t count = 0;
    std::vector<RefPtr<EventListener>> more;

    void add(RefPtr<EventListener> l) {
        if (count < 2)
            few[count++] = std::move(l);
        else
            more.push_back(std::move(l));
    }
    template <class F>
    void forEach(F f) {
        for (size_t i = 0; i < count; ++i) f(few[i]);
        for (auto& l : more) f(l);
    }
};

namespace {

// Whether the listener may receive input now.
bool receives(const EventListener* l) {
    // Registration is tested first: removal leaves node_ set, and that pointer does not keep the
    // node alive.
    return l->isRegistered() && l->isEnabled() && (!l->getSceneGraphNode() || l->getSceneGraphNode()->isRunning());
}

// Numbers the subtree in draw order: children with z < 0, the node, the other children. Walks with
// its own stack, so a very deep tree cannot overflow the call stack.
void numberInDrawOrder(const Node* root, uint64_t& next, std::unordered_map<const Node*, uint64_t>& rank) {
    // Relies on the children being sorted by z, as the first one with z >= 0 ends the part before
    // the node. A root with leaf children at z -1, 0 and 2 gives them 0, 2 and 3 and takes 1
    // itself.
    struct Frame {
        const Node* node;
        size_t child;
        bool numbered;
    };
    std::vector<Frame> stack{{root, 0, false}};
    while (!stack.empty()) {
        // An index, not a reference, because push_back may move the frames.
        const size_t top = stack.size() - 1;
        const Node* node = stack[top].node;
        const auto& children = node->getChildren();
        size_t i = stack[top].child;
        if (!stack[top].numbered) {
            if (i < children.size() && children[i]->getLocalZOrder() < 0) {
                stack[top].child = i + 1;
                stack.push_back({children[i], 0, false});
                continue;
            }
            rank[node] = next++;
            // Numbering the node used up no child, so the same i goes on below.
            stack[top].numbered = true;
        }
        if (i < children.size()) {
            stack[top].child = i + 1;
            stack.push_back({children[i], 0, false});
            continue;
        }
        stack.pop_back();
    }
}

// Keeps the listeners' nodes alive through a dispatch, so that a handler removing a node cannot
// free one still to be asked.
std::vector<RefPtr<Node>> retainNodes(const std::vector<RefPtr<EventListener>>& listeners) {
    std::vector<RefPtr<Node>> nodes;
    nodes.reserve(listeners.size());
    for (const auto& l : listeners)
        if (Node* n = l->getSceneGraphNode()) nodes.emplace_back(n);
    return nodes;
}

}  // namespace

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
    closing_ = true;
    removeAllEventListeners();
    for (TouchState* t : touches_) delete t;
    touches_.clear();
}

// ---- registration ----

void EventDispatcher::add(EventListener* listener, Node* node, int priority) {
    if (!listener) {
        log("EventDispatcher: no listener to add");
        return;
    }
    if (listener->registered_) {
        log("EventDispatcher: listener is already registered");
        return;
    }
    listener->node_ = node;
    listener->fixedPriority_ = priority;
    listener->registered_ = true;
    listener->slot_ = listeners_.size() + slotBase_;
    listeners_.emplace_back(listener);
    if (node) {
        NodeListeners* r = listenersOf(node);
        if (!r) r = &byNode_[openNode(node)];
        listener->prevOfNode_ = nullptr;
        listener->nextOfNode_ = r->first;
        if (r->first) r->first->prevOfNode_ = listener;
        r->first = listener;
    }
}

EventDispatcher::NodeListeners* EventDispatcher::listenersOf(const Node* node) {
    const uint32_t p = node->listenersPlace_;
    if (p == kNoPlace || p >= byNode_.size()) return nullptr;
    return byNode_[p].node == node ? &byNode_[p] : nullptr;
}

uint32_t EventDispatcher::openNode(Node* node) {
    uint32_t p;
    if (freeByNode_ != kNoPlace) {
        p = freeByNode_;
        freeByNode_ = byNode_[p].nextFree;
    } else {
        p = uint32_t(byNode_.size());
        byNode_.emplace_back();
    }
    byNode_[p].node = node;
    byNode_[p].first = nullptr;
    node->listenersPlace_ = p;
    ++nodesWithListeners_;
    return p;
}

void EventDispatcher::closeNode(uint32_t place) {
    Node* node = byNode_[place].node;
    byNode_[place].node = nullptr;
    byNode_[place].first = nullptr;
    if (--nodesWithListeners_ == 0) {
        byNode_.clear();
        freeByNode_ = kNoPlace;
    } else {
        byNode_[place].nextFree = freeByNode_;
        freeByNode_ = place;
    }
    if (!closing_) node->listenersPlace_ = kNoPlace;
}

void EventDispatcher::unlinkFromNode(EventListener* l) {
    if (l->prevOfNode_) {
        l->prevOfNode_->nextOfNode_ = l->nextOfNode_;
    } else if (NodeListeners* r = listenersOf(l->node_)) {
        if (l->nextOfNode_)
            r->first = l->nextOfNode_;
        else
            closeNode(uint32_t(r - byNode_.data()));
    }
    if (l->nextOfNode_) l->nextOfNode_->prevOfNode_ = l->prevOfNode_;
    l->prevOfNode_ = l->nextOfNode_ = nullptr;
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    if (!node) {
        log("EventDispatcher: scene-graph listener without a node");
        return;
    }
    add(listener, node, 0);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int priority) {
    if (priority == 0) {
        log("EventDispatcher: fixed priority 0 is reserved for scene-graph listeners");
        return;
    }
    add(listener, nullptr, priority);
}

void EventDispatcher::unregister(EventListener* l, Dropped& dropped) {
    l->registered_ = false;
    dropped.add(std::move(listeners_[l->slot_ - slotBase_]));
    ++holes_;
}

void EventDispatcher::finishRemoval(Dropped& dropped) {
    if (holes_ * 2 >= listeners_.size()) {
        slotBase_ +=
            closeHoles(listeners_, [this](const RefPtr<EventListener>& l, size_t k) { l->slot_ = k + slotBase_; });
        holes_ = 0;
    }
    for (TouchState* t : touches_) {
        auto& c = t->claimers;
        for (auto it = c.begin(); it != c.end();) {
            if (!(*it)->registered_) {
                dropped.add(RefPtr<EventListener>(it->get()));
                it = c.erase(it);
            } else {
                ++it;
            }
        }
    }
    dropped.forEach([](const RefPtr<EventListener>& l) {
        if (l->kind_ == EventListener::Kind::TouchOneByOne)
            static_cast<EventListenerTouchOneByOne*>(l.get())->claimed_.clear();
    });
}

void EventDispatcher::removeListeners(const std::vector<EventListener*>& picked) {
    if (picked.empty()) return;
    Dropped dropped;
    if (picked.size() > 2) dropped.more.reserve(picked.size() - 2);
    for (EventListener* l : picked) {
        if (!l->registered_) continue;
        if (closing_)
            l->prevOfNode_ = l->nextOfNode_ = nullptr;  // the nodes are not read (see closing_)
        else if (l->node_)
            unlinkFromNode(l);
        unregister(l, dropped);
    }
    finishRemoval(dropped);
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (!listener || !listener->registered_) return;
    removeListeners({listener});
}

void EventDispatcher::removeEventListenersForTarget(Node* node) {
    if (!node || nodesWithListeners_ == 0) return;
    NodeListeners* r = listenersOf(node);
    if (!r) return;
    EventListener* first = r->first;
    closeNode(node->listenersPlace_);
    Dropped dropped;
    for (EventListener* l = first; l;) {
        EventListener* next = l->nextOfNode_;
        l->prevOfNode_ = l->nextOfNode_ = nullptr;
        unregister(l, dropped);
        l = next;
    }
    finishRemoval(dropped);
}

void EventDispatcher::removeAllEventListeners() {
    // Collected first, because removal changes listeners_.
    std::vector<EventListener*> picked;
    for (const auto& l : listeners_)
        if (l) picked.push_back(l.get());
    removeListeners(picked);
}

void EventDispatcher::setEnabled(bool on) {
    // Once input is off, touchEnded and touchCancelled do nothing, so touches still active would
    // keep their claims.
    if (!on && enabled_) cancelAllTouches();
    enabled_ = on;
}

// ---- order ----

std::vector<RefPtr<EventListener>> EventDispatcher::sortedFor(EventListener::Kind kind) const {
    std::vector<RefPtr<EventListener>> before, graph, after;
    for (const auto& l : listeners_) {
        if (!l || l->kind_ != kind || !receives(l.get())) continue;
        if (l->node_)
            graph.push_back(l);
        else if (l->fixedPriority_ < 0)
            before.push_back(l);
        else
            after.push_back(l);
    }
    auto byPriority = [](const RefPtr<EventListener>& a, const RefPtr<EventListener>& b) {
        return a->fixedPriority_ < b->fixedPriority_;
    };
    std::stable_sort(before.begin(), before.end(), byPriority);
    std::stable_sort(after.begin(), after.end(), byPriority);

    if (graph.size() > 1) {
        // Rank every node of the trees holding a listener's node; a later tree counts as drawn
        // later (only one tree runs outside transitions, when input is off).
        std::unordered_map<const Node*, uint64_t> rank;
        uint64_t next = 0;
        for (const auto& l : graph) {
            const Node* root = l->node_;
            while (root->getParent()) root = root->getParent();
            if (!rank.count(root)) numberInDrawOrder(root, next, rank);
        }
        std::stable_sort(graph.begin(), graph.end(),
                         [&](const RefPtr<EventListener>& a, const RefPtr<EventListener>& b) {
                             return rank[a->node_] > rank[b->node_];
                         });
    }

    std::vector<RefPtr<EventListener>> out;
    out.reserve(before.size() + graph.size() + after.size());
    for (auto* part : {&before, &graph, &after})
        for (auto& l : *part) out.push_back(std::move(l));
    return out;
}

// ---- touches ----

EventDispatcher::TouchState* EventDispatcher::findTouch(int id) const {
    for (TouchState* t : touches_)
        if (t->id == id) return t;
    return nullptr;
}

// Removes the touch from the list and its id from the claimers' own records, then hands the state
// to the caller. An unknown id gives null, which delete accepts.
EventDispatcher::TouchState* EventDispatcher::takeTouch(int id) {
    for (auto it = touches_.begin(); it != touches_.end(); ++it) {
        if ((*it)->id != id) continue;
        TouchState* t = *it;
        touches_.erase(it);
        for (auto& l : t->claimers) {
            auto& ids = l->claimed_;
            ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        }
        return t;
    }
    return nullptr;
}

void EventDispatcher::beforeInput() {
    if (beforeInput_) beforeInput_();
}

void EventDispatcher::touchBegan(int id, Vec2 location) {
    beforeInput();
    if (!enabled_) return;
    if (findTouch(id)) deliver(Phase::Cancelled, id, location);

    auto* state = new TouchState;
    state->id = id;
    state->serial = ++touchSerial_;
    state->touch = RefPtr<Touch>::adopt(new Touch());
    state->touch->setTouchInfo(id, location, true);
    touches_.push_back(state);
    const unsigned serial = state->serial;
    RefPtr<Touch> touch = state->touch;

    auto listeners = sortedFor(EventListener::Kind::TouchOneByOne);
    auto nodes = retainNodes(listeners);
    Event event(Event::Type::Touch);
    for (const auto& base : listeners) {
        auto* l = static_cast<EventListenerTouchOneByOne*>(base.get());
        if (!receives(l) || !l->onTouchBegan) continue;
        event.setCurrentTarget(l->node_);
        auto began = l->onTouchBegan;  // the handler may replace itself
        bool claimed = began(touch.get(), &event);
        TouchState* now = findTouch(id);
        if (!now || now->serial != serial) return;  // ended or cancelled from inside a handler
        if (claimed && l->registered_) {
            now->claimers.emplace_back(l);
            l->claimed_.push_back(id);
            if (l->swallow_) break;
        }
        if (event.isStopped()) break;
    }
    TouchState* now = findTouch(id);
    if (now && now->serial == serial && now->claimers.empty()) delete takeTouch(id);
}

void EventDispatcher::deliver(Phase phase, int id, Vec2 location) {
    TouchState* state = findTouch(id);
    if (!state) return;
    RefPtr<Touch> touch = state->touch;
    // A cancelled touch keeps its last position; the location passed with a cancel is not used.
    if (phase != Phase::Cancelled) touch->setTouchInfo(id, location, false);
    // Copied because a handler that removes listeners edits the state's own list, and for an end
    // or cancel the state is deleted before the loop.
    std::vector<RefPtr<EventListenerTouchOneByOne>> claimers = state->claimers;
    // A handler may thus begin a new touch with the same id; this one lives on through the local
    // references.
    if (phase != Phase::Moved) delete takeTouch(id);  // over before any handler runs
    std::vector<RefPtr<Node>> nodes;
    for (const auto& l : claimers)
        if (l->node_ && l->registered_) nodes.emplace_back(l->node_);

    Event event(Event::Type::Touch);
    for (const auto& l : claimers) {
        // A claimer that is disabled, or whose node is not running, misses this phase but keeps
        // its claim while the touch lasts.
        if (!receives(l.get())) continue;
        const auto& handler = phase == Phase::Moved   ? l->onTouchMoved
                              : phase == Phase::Ended ? l->onTouchEnded
                                                      : l->onTouchCancelled;
        if (!handler) continue;
        event.setCurrentTarget(l->node_);
        auto call = handler;  // the handler may replace itself
        call(touch.get(), &event);
        if (event.isStopped()) break;
    }
}

void EventDispatcher::touchMoved(int id, Vec2 location) {
    beforeInput();
    if (enabled_) deliver(Phase::Moved, id, location);
}

void EventDispatcher::touchEnded(int id, Vec2 location) {
    beforeInput();
    if (enabled_) deliver(Phase::Ended, id, location);
}

void EventDispatcher::touchCancelled(int id) {
    beforeInput();
    if (enabled_) deliver(Phase::Cancelled, id, Vec2());
}

void EventDispatcher::cancelAllTouches() {
    // The ids are copied first, as each deliver takes its touch out of touches_.
    std::vector<int> ids;
    for (const TouchState* t : touches_) ids.push_back(t->id);
    for (int id : ids) deliver(Phase::Cancelled, id, Vec2());
}

// ---- keys ----

void EventDispatcher::dispatchKey(int keyCode, bool pressed) {
    beforeInput();
    if (!enabled_) return;
    auto listeners = sortedFor(EventListener::Kind::Keyboard);
    auto nodes = retainNodes(listeners);
    Event event(Event::Type::Keyboard);
    for (const auto& base : listeners) {
        auto* l = static_cast<EventListenerKeyboard*>(base.get());
        if (!receives(l)) continue;
        auto handler = pressed ? l->onKeyPressed : l->onKeyReleased;  // copy: it may replace itself
        if (!handler) continue;
        event.setCurrentTarget(l->getSceneGraphNode());
        handler(keyCode, &event);
        if (event.isStopped()) break;
    }
}

void EventDispatcher::keyPressed(int keyCode) { dispatchKey(keyCode, true); }

void EventDispatcher::keyReleased(int keyCode) { dispatchKey(keyCode, false); }

}  // namespace engine
