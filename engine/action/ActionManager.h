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
//   added, holding the action and its target alive through the step. Actions added during an
//   update take their first step in the next one. A finished action is stopped and dropped.
// - Removing an action stops it at once: it makes no further change, also when it is removed from
//   inside its own step.
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Action;
class Node;

class ActionManager {
public:
    ActionManager();
    ~ActionManager();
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
    struct Entry;
    // Stops and drops the entries the predicate picks (only the first when `firstOnly`).
    void removeMatching(const std::function<bool(const Entry&)>& pick, bool firstOnly);
    // Frees dead entries; never while updating.
    void purge();
    std::vector<Entry*> entries_;
    bool updating_ = false;
};

}  // namespace engine
