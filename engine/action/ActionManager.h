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
// - A running action, or its running member, may also be stepped, restarted or stopped by hand:
//   it then goes on from the time the manager had reached, as if every step had gone through it.
// - Cost: update is linear in the running actions; removing the actions of one target, or one
//   action, is linear in that target's actions (tearing down a large scene stays linear, and
//   touches no other node or action: the places of removed actions are closed by the next
//   update).
// - Memory: the running step of each action (a move, turn, scale, fade or wait inside whatever
//   repeats or sequences it) is stepped from a copy of its time and values kept in the manager's
//   own list, which a frame reads in order; the action objects are read only when a step ends.
//   Where the next member is another such step, the manager then ends the one and starts the
//   other itself, leaving every action exactly as a step of the whole would (passStepEnd).
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/PagedArray.h"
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
    // Action::remapPlaces on every live action of the target, in the order added.
    void remapPlacesOfTarget(Node* target, const AffineTransform& m);
    // The target started or stopped running (Node::onEnter, Node::onExit). An entry steps from
    // its own copy (is hot) only while its target runs: so the update's short step needs no test
    // of the target, and a target that stops has its entries' times given back to their actions.
    void targetStarted(Node* target);
    void targetStopped(Node* target);
    void update(double dt);

private:
    friend class Action;
    friend class ActionInterval;
    static constexpr uint32_t kNone = 0xffffffffu;
    // One running action, one cache line. Dead once removed or ended (action null); dead entries
    // stay in the list until it is compacted, which happens outside updates only.
    //
    // The action's active leaf (Action::activeLeaf) is found again after every full step. When it
    // has a hot form (ActionInterval::hotForm) the entry is hot: it holds the leaf's time and
    // values, steps it with apply alone until the step would end it, and the leaf is marked hot_
    // (its slot_ naming this entry). Otherwise the entry holds the leaf itself, stepped alone in
    // the same way, or null to always take the full step.
    struct Entry {
        Action* action;               // retained; null when dead
        Node* target;                 // retained while the entry lives
        ActionInterval::Apply apply;  // hot: the leaf's update; otherwise null
        // Hot: the leaf's time into its step, the time it ends at and its duration.
        double elapsed, due, duration;
        union {
            float values[ActionInterval::kHotValues];  // hot
            ActionInterval* leaf;                      // not hot
        };
    };
    static_assert(sizeof(Entry) <= 64, "an entry is one cache line");
    // Whether the action runs here (its slot holds it).
    bool runsHere(const Action* action) const;
    // An action restarted by hand while running: its active leaf is not known any more.
    void forgetLeaf(const Action* action);
    // Entry i's active leaf after a full step (or a start): makes the entry hot when it can be.
    void track(uint32_t i, ActionInterval* leaf);
    // One step of the entry at `at` in an update (its page starting at entry `first`), but for
    // that of a hot entry whose step goes on, which the update makes itself.
    void stepEntry(Entry* at, const Entry* page, size_t first);
    // The short way through the end of a hot entry's step (the entry at `at`, its page starting
    // at entry `first`), `t` the leaf's time, at or past its end
    // (see Action::LeafChange): when the whole action would go on to one next timed member that
    // has a hot form and the rest of the frame does not end, ends the leaf and starts the next one
    // hot, leaving every action, the node and the entry as the full step and track would; returns
    // whether it did. Otherwise changes nothing (the full step follows).
    bool passStepEnd(Entry* at, const Entry* page, size_t first, double t);
    // Gives a hot entry's time back to its leaf and makes the entry cold (no leaf: the next update
    // takes the full step).
    void cool(uint32_t i);
    // The same from the leaf's side (ActionInterval::coolDown).
    void coolLeaf(ActionInterval* leaf);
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

    // In the order added. Pages: entries never move while an update appends, and a long list
    // holds little more memory than it uses.
    PagedArray<Entry, 256> entries_;
    // The live actions of each target, in the order added: the target holds the place of its
    // first (Node::firstAction_), next_[i] that of the one after entry i (kNone at the end). No
    // lookup, and nothing in the actions themselves.
    PagedArray<uint32_t, 1024> next_;
    std::vector<uint32_t> renumber_;                     // compact()'s scratch
    std::vector<std::pair<Action*, Node*>> unreleased_;  // references of dead entries
    std::vector<std::pair<Action*, Node*>> releasing_;   // those collect() is dropping
    bool collecting_ = false;
    size_t dead_ = 0;  // dead entries in entries_
    bool updating_ = false;
    double frameDt_ = 0;  // the step of the running update
};

}  // namespace engine
