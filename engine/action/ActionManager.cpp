#include "engine/action/ActionManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/action/Action.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"

namespace engine {

namespace {
// Dead entries are freed once they are this share of the list (or the list is short), so a run
// of removals costs linear time overall while update skips only a bounded number of them.
bool worthCompacting(size_t dead, size_t size) { return dead > 0 && (size < 64 || dead * 4 >= size); }
}  // namespace

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() {
    updating_ = false;
    removeAllActions();
    for (Entry* e : entries_) delete e;
    entries_.clear();
}

void ActionManager::addAction(Action* action, Node* target) {
    if (!action || !target) {
        log("ActionManager: addAction without %s", action ? "target" : "action");
        return;
    }
    if (action->entry_) {
        log("ActionManager: action is already running");
        return;
    }
    action->retain();
    target->retain();
    auto* e = new Entry;
    e->action = action;
    e->target = target;
    e->owner = this;
    entries_.push_back(e);
    byTarget_[target].push_back(e);
    action->entry_ = e;
    action->startWithTarget(target);
    e->leaf = action->activeLeaf();
}

void ActionManager::unlinkFromTarget(Entry* e) {
    auto it = byTarget_.find(e->target);
    if (it == byTarget_.end()) return;
    std::vector<Entry*>& list = it->second;
    auto pos = std::find(list.begin(), list.end(), e);
    if (pos != list.end()) list.erase(pos);
    if (list.empty()) byTarget_.erase(it);
}

void ActionManager::kill(Entry* const* entries, size_t n) {
    // Everything is unlinked before the first stop, and nothing is released before the last.
    std::vector<Action*> stopping;
    stopping.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        Entry* e = entries[i];
        e->dead = true;
        e->leaf = nullptr;
        ++dead_;
        e->action->entry_ = nullptr;
        unreleased_.push_back(e);
        stopping.push_back(e->action);
    }
    for (Action* a : stopping) a->stop();
    collect();
}

void ActionManager::collect() {
    if (updating_) return;
    // Compact first: releasing may call back into the manager, which must find a consistent list.
    // Entries still holding references are freed after they are released.
    if (worthCompacting(dead_, entries_.size())) {
        auto keep = std::stable_partition(entries_.begin(), entries_.end(), [](const Entry* e) { return !e->dead; });
        for (auto it = keep; it != entries_.end(); ++it) {
            if (!(*it)->action)
                delete *it;  // already released
            else
                (*it)->owner = nullptr;  // no longer listed: freed once released
        }
        entries_.erase(keep, entries_.end());
        dead_ = 0;
    }
    while (!unreleased_.empty()) {
        std::vector<Entry*> batch;
        batch.swap(unreleased_);
        for (Entry* e : batch) {
            Action* a = std::exchange(e->action, nullptr);
            Node* t = std::exchange(e->target, nullptr);
            if (!e->owner) delete e;  // compacted away while waiting
            a->release();
            t->release();
        }
    }
}

void ActionManager::removeAction(Action* action) {
    if (!action || !action->entry_ || action->entry_->owner != this) return;
    Entry* e = action->entry_;
    unlinkFromTarget(e);
    kill(&e, 1);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    if (!target) return;
    auto it = byTarget_.find(target);
    if (it == byTarget_.end()) return;
    for (Entry* e : it->second) {
        if (e->action->getTag() == tag) {
            unlinkFromTarget(e);
            kill(&e, 1);
            return;
        }
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    if (!target) return;
    auto it = byTarget_.find(target);
    if (it == byTarget_.end()) return;
    std::vector<Entry*> list = std::move(it->second);
    byTarget_.erase(it);
    kill(list.data(), list.size());
}

void ActionManager::removeAllActions() {
    std::vector<Entry*> live;
    for (Entry* e : entries_)
        if (!e->dead) live.push_back(e);
    byTarget_.clear();
    kill(live.data(), live.size());
}

size_t ActionManager::numberOfRunningActionsInTarget(const Node* target) const {
    auto it = byTarget_.find(target);
    return it == byTarget_.end() ? 0 : it->second.size();
}

void ActionManager::update(double dt) {
    if (updating_) return;  // a nested update from inside an action would step actions twice
    if (!(dt > 0) || !std::isfinite(dt)) dt = 0;
    updating_ = true;
    // Entries added meanwhile are appended past `count` and wait for the next frame; entries are
    // not freed before the update ends, so the pointers stay valid, and their references keep the
    // action and the target alive through the step.
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        Entry* e = entries_[i];
        if (e->dead || !e->target->isRunning()) continue;
        Action* action = e->action;
        // Most frames only advance the one timed action that is active inside a composite (a
        // move inside a repeated sequence): step it alone when the step does not end it.
        ActionInterval* leaf = e->leaf;
        if (leaf && action->target_ && leaf->runsOn(dt)) {
            leaf->step(dt);
            continue;
        }
        action->step(dt);
        if (e->dead) continue;
        if (action->done_) {
            unlinkFromTarget(e);
            kill(&e, 1);
        } else {
            e->leaf = action->activeLeaf();
        }
    }
    updating_ = false;
    collect();
}

}  // namespace engine
