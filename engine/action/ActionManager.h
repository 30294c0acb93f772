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
//   they are removed meanwhile (so a step retains nothing); outside an update they are dropped at
//   once.
// - Removing an action stops it at once: it makes no further change, also when it is removed from
//   inside its own step.
// - Cost: update is linear in the running actions; removing the actions of one target, or one
//   action, is linear in that target's actions (tearing down a large scene stays linear, and
//   touches no other node or action: the places of removed actions are closed by the next
//   update).
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Action;
class ActionInterval;
class Node;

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
    friend class Action;
    static constexpr uint32_t kNone = 0xffffffffu;
    // One running action. Dead once removed or ended (action null); dead entries stay in the list
    // until it is compacted, which happens at the start of an update only.
    struct Entry {
        Action* action;  // retained; null when dead
        Node* target;    // retained while the entry lives
        // The action's active leaf (Action::activeLeaf), refreshed after every full step; null to
        // always take the full step.
        ActionInterval* leaf;
    };
    // Whether the action runs here (its slot holds it).
    bool runsHere(const Action* action) const;
    // An action restarted by hand while running: its active leaf is not known any more.
    void forgetLeaf(const Action* action);
    // Marks the actions' entries dead (unlinked from their targets' lists by the caller), then
    // stops them (so a stop sees a consistent manager), then drops the references unless an
    // update is running.
    void kill(Action* const* actions, size_t n);
    // Takes the entry out of its target's list.
    void unlinkFromTarget(uint32_t slot);
    // Drops the references of dead entries; never while updating.
    void collect();
    // Closes the dead entries' places (renumbering the live ones and their targets' lists).
    void compact();

    std::vector<Entry> entries_;  // in the order added
    // The live actions of each target, in the order added: the target holds the place of its
    // first (Node::firstAction_), next_[i] that of the one after entry i (kNone at the end). No
    // lookup, and nothing in the actions themselves.
    std::vector<uint32_t> next_;
    std::vector<uint32_t> renumber_;                     // compact()'s scratch
    std::vector<std::pair<Action*, Node*>> unreleased_;  // references of dead entries
    std::vector<std::pair<Action*, Node*>> releasing_;   // those collect() is dropping
    bool collecting_ = false;
    size_t dead_ = 0;                                    // dead entries in entries_
    bool updating_ = false;
};

}  // namespace engine
