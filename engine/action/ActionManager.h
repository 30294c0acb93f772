#pragma once
// Runs actions on their targets, once per frame. Targets that are not running (outside the running
// scene) are skipped without advancing. Safe against actions and callbacks that remove targets,
// stop actions or add new ones while it updates.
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
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsFromTarget(Node* target);
    void removeAllActions();
    size_t numberOfRunningActionsInTarget(const Node* target) const;
    void update(double dt);

private:
    struct Entry;
    std::vector<Entry*> entries_;
    bool updating_ = false;
};

}  // namespace engine
