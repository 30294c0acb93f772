#include "engine/action/ActionManager.h"

#include <algorithm>
#include <cmath>

#include "engine/action/Action.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"

namespace engine {

// An entry stays in entries_ (marked dead) until the next purge, so that an update in progress
// never sees a freed entry; its references are dropped at the purge.
struct ActionManager::Entry {
    RefPtr<Action> action;
    RefPtr<Node> target;
    bool dead = false;
};

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() {
    removeAllActions();
    purge();
}

void ActionManager::addAction(Action* action, Node* target) {
    if (!action || !target) {
        log("ActionManager: addAction without %s", action ? "target" : "action");
        return;
    }
    for (const Entry* e : entries_) {
        if (!e->dead && e->action.get() == action) {
            log("ActionManager: action is already running");
            return;
        }
    }
    auto* e = new Entry{action, target, false};
    entries_.push_back(e);
    action->startWithTarget(target);
}

void ActionManager::removeMatching(const std::function<bool(const Entry&)>& pick, bool firstOnly) {
    std::vector<Entry*> killed;
    for (Entry* e : entries_) {
        if (!e->dead && pick(*e)) {
            e->dead = true;
            killed.push_back(e);
            if (firstOnly) break;
        }
    }
    for (Entry* e : killed) e->action->stop();
    if (!killed.empty() && !updating_) purge();
}

void ActionManager::purge() {
    if (updating_) return;
    std::vector<Entry*> dead;
    auto keep = std::partition(entries_.begin(), entries_.end(), [](const Entry* e) { return !e->dead; });
    dead.assign(keep, entries_.end());
    entries_.erase(keep, entries_.end());
    // entries_ is consistent before any release: a released node may call back into the manager.
    for (Entry* e : dead) delete e;
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    removeMatching([action](const Entry& e) { return e.action.get() == action; }, true);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    if (!target) return;
    removeMatching([tag, target](const Entry& e) { return e.target.get() == target && e.action->getTag() == tag; },
                   true);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    if (!target) return;
    removeMatching([target](const Entry& e) { return e.target.get() == target; }, false);
}

void ActionManager::removeAllActions() {
    removeMatching([](const Entry&) { return true; }, false);
}

size_t ActionManager::numberOfRunningActionsInTarget(const Node* target) const {
    size_t n = 0;
    for (const Entry* e : entries_)
        if (!e->dead && e->target.get() == target) ++n;
    return n;
}

void ActionManager::update(double dt) {
    if (updating_) return;  // a nested update from inside an action would step actions twice
    if (!(dt > 0) || !std::isfinite(dt)) dt = 0;
    updating_ = true;
    // Entries added meanwhile are appended past `count` and wait for the next frame; entries are
    // not freed before the purge, so indexing stays valid.
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        Entry* e = entries_[i];
        if (e->dead || !e->target->isRunning()) continue;
        RefPtr<Action> action = e->action;
        RefPtr<Node> target = e->target;
        action->step(dt);
        if (!e->dead && action->isDone()) {
            e->dead = true;
            action->stop();
        }
    }
    updating_ = false;
    purge();
}

}  // namespace engine
