#pragma once
// Runs actions on their targets, once per frame. Targets that are not running (outside the running
// scene) are skipped without advancing. Safe against actions and callbacks that remove targets,
// stop actions or add new ones while it updates.
//
// Contract:
// - addAction(action, target) retains both and starts the action on the target (it calls
//   action->startWithTarget(target), so Node::runAction only forwards). An action already running
//   is refused (logged).
// - update(dt) steps every action that was running when the update began, in the order they were
//   added. Actions added during an update take their first step in the next one. A finished action
//   is stopped and dropped.
// - The manager's references keep every action and target alive until the update ends, also when
//   they are removed meanwhile (so a step never retains anything); outside an update they are
//   dropped at once.
// - Removing an action stops it at once: it makes no further change, also when it is removed from
//   inside its own step.
// - Cost: update is linear in the running actions; removing the actions of one target, or one
//   action, is linear in that target's actions (tearing down a large scene stays linear).
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Action;
class Node;
struct ActionEntry;

class ActionManager {
public:
    ActionManager();
    ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;
    // Retains both until the action ends or is removed.
    void addAction(Action* action, Node* target);
    void removeAction(Action* action);
    // The first action of the target with the tag.
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsFromTarget(Node* target);
    void removeAllActions();
    size_t numberOfRunningActionsInTarget(const Node* target) const;
    void update(double dt);

private:
    using Entry = ActionEntry;
    // Marks the entries dead and unlinks them, then stops them (in this order: a stop sees a
    // consistent manager), then drops their references unless an update is running.
    void kill(Entry* const* entries, size_t n);
    // Drops the references of dead entries and frees the dead entries once they are a good part of
    // the list (so removal costs stay linear overall); never while updating.
    void collect();
    void unlinkFromTarget(Entry* e);

    std::vector<Entry*> entries_;  // in the order added; dead ones stay until compacted
    // Live entries of each target, in the order added.
    std::unordered_map<const Node*, std::vector<Entry*>> byTarget_;
    std::vector<Entry*> unreleased_;  // dead entries still holding their references
    size_t dead_ = 0;                 // dead entries in entries_
    bool updating_ = false;
};

}  // namespace engine

namespace engine {

// The manager's record of one running action (engine-internal). The references are dropped as soon
// as no update is running; the record itself is freed when the list is compacted.
struct ActionEntry {
    Action* action = nullptr;  // retained while not yet released
    Node* target = nullptr;    // retained while not yet released
    // The action's active leaf (Action::activeLeaf), refreshed after every full step; null to
    // always take the full step.
    class ActionInterval* leaf = nullptr;
    ActionManager* owner = nullptr;
    bool dead = false;
};

}  // namespace engine
