#include "engine/action/ActionManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/action/Action.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"

namespace engine {

namespace {
// The list is compacted once the dead entries are this share of it (or it is short), so a run of
// removals costs linear time overall while update skips a bounded number of them.
bool worthCompacting(size_t dead, size_t size) { return dead > 0 && (size < 64 || dead * 4 >= size); }

// Large scenes run more actions than the caches hold. The list is read in order, but each step
// writes its target node, which lies anywhere: ask for the node of the entry a few places ahead
// (its first line holds what a step reads and writes), and for the action when the step ends.
constexpr size_t kAhead = 16;
// Lines asked for before an action whose step ends (see update): 512 bytes, a sequence of six
// steps and the steps themselves.
constexpr size_t kMembersBefore = 8;

// The update's virtual calls go to many classes: GCC's guess of one of them costs a test on every
// step and gains nothing.
#if defined(__GNUC__) && !defined(__clang__)
#define SOLAR_NO_SPECULATIVE_DEVIRTUALIZATION __attribute__((optimize("no-devirtualize-speculatively")))
#else
#define SOLAR_NO_SPECULATIVE_DEVIRTUALIZATION
#endif
}  // namespace

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() {
    updating_ = false;
    removeAllActions();
}

bool ActionManager::runsHere(const Action* action) const {
    return action->slot_ < entries_.size() && entries_[action->slot_].action == action;
}

void ActionManager::forgetLeaf(const Action* action) {
    if (!runsHere(action)) return;
    cool(action->slot_);
    entries_[action->slot_].leaf = nullptr;
}

void ActionManager::track(uint32_t i, ActionInterval* leaf) {
    Entry& e = entries_[i];
    e.apply = nullptr;
    e.leaf = leaf;
    if (!leaf || !leaf->plainStep_ || leaf->target_ != e.target) return;
    if (leaf->hot_) {
        // A member shared by mistake, hot in another entry: its own time is behind, so it is
        // never stepped alone from here.
        e.leaf = nullptr;
        return;
    }
    // A member that also runs by itself somewhere keeps its own slot (it is stepped alone, as
    // before).
    if (leaf != e.action && leaf->slot_ != Action::kNotRunning) return;
    // Hot only while the target runs (targetStarted makes it hot when the target starts).
    if (!e.target->isRunning()) return;
    float values[ActionInterval::kHotValues];
    const ActionInterval::Apply apply = leaf->hotForm(values);
    if (!apply) return;
    e.apply = apply;
    std::memcpy(e.values, values, sizeof e.values);  // bytes: a form may keep doubles in them
    e.elapsed = leaf->elapsed_;
    e.due = leaf->due();
    e.duration = leaf->duration_;
    leaf->hot_ = true;
    leaf->slot_ = i;
}

bool ActionManager::passStepEnd(Entry* at, const Entry* page, size_t first, double t) {
    Entry& e = *at;
    const uint32_t i = uint32_t(first + size_t(at - page));
    // The leaf's own test (an endless step's end time is NaN: it never ends).
    if (!(t >= e.due)) return false;
    Action::LeafChange c;
    if (!e.action->findLeafChange(c) || c.ends) return false;
    // The ending member is the active leaf made hot here; the next one is a timed action that can
    // be made hot once started (not hot or running elsewhere), on this entry's target, and what is
    // left of the frame does not end it. A repeat steps the restarted action only with time left
    // over (the next member's duration makes the whole one's positive).
    Action* const ending = c.leaf;
    if (!ending->hot_ || ending->slot_ != i || ending->done_ || !ending->plainStep_) return false;
    if (!c.next->plainStep_ || c.target != e.target) return false;
    if (c.next != ending && (c.next->hot_ || c.next->slot_ != Action::kNotRunning)) return false;
    if (c.restarted && c.restarted != ending && c.restarted->slot_ != Action::kNotRunning) return false;
    auto* leaf = static_cast<ActionInterval*>(ending);
    auto* next = static_cast<ActionInterval*>(c.next);
    if (!(next->duration_ > 0)) return false;
    double left = t - leaf->duration_;
    if (!(left > 0)) left = 0;
    const bool stepsNext = !c.restarted || left > 0;
    const double nextDue = next->due();
    if (stepsNext && left >= nextDue) return false;

    // In the full step's order: the leaf takes its time back (cool) and ends (ActionInterval::step,
    // its update being its hot form at 1), the composites move on and start the next member, which
    // takes the time left over (ActionInterval::step) and is made hot (track).
    leaf->elapsed_ = t;
    leaf->hot_ = false;
    leaf->slot_ = Action::kNotRunning;
    leaf->done_ = true;
    e.apply(e.target, e.values, 1.0f);
    e.apply = nullptr;
    e.leaf = nullptr;
    // The stops and starts this makes are those of timed actions and their composites, which
    // change nothing but the actions and the node: the entry stays this action's.
    e.action->passLeaf();
    float values[ActionInterval::kHotValues];
    const ActionInterval::Apply apply = next->hotForm(values);
    if (!apply) {
        // A member without a hot form steps itself, as in the full step.
        if (stepsNext) next->step(left);
        track(i, e.action->activeLeaf());
        return true;
    }
    if (stepsNext) {
        if (left > 0) next->elapsed_ += left;
        apply(e.target, values, float(next->elapsed_ / next->duration_));
    }
    e.apply = apply;
    std::memcpy(e.values, values, sizeof e.values);  // bytes: a form may keep doubles in them
    e.elapsed = next->elapsed_;
    e.due = nextDue;
    e.duration = next->duration_;
    next->hot_ = true;
    next->slot_ = i;
    return true;
}

void ActionManager::cool(uint32_t i) {
    Entry& e = entries_[i];
    if (!e.apply) return;
    // The active leaf is the one made hot: the composites around it have not changed since (a
    // step of theirs steps the leaf first, which takes its time back).
    ActionInterval* leaf = e.action ? e.action->activeLeaf() : nullptr;
    if (leaf && leaf->hot_ && leaf->slot_ == i) {
        coolLeaf(leaf);
    } else {
        e.apply = nullptr;
        e.leaf = nullptr;
    }
}

void ActionManager::coolLeaf(ActionInterval* leaf) {
    const uint32_t i = leaf->slot_;
    if (i < entries_.size() && entries_[i].apply) {
        Entry& e = entries_[i];
        leaf->elapsed_ = e.elapsed;
        e.apply = nullptr;
        e.leaf = nullptr;
    }
    leaf->hot_ = false;
    if (i >= entries_.size() || entries_[i].action != leaf) leaf->slot_ = Action::kNotRunning;
}

void ActionManager::addAction(Action* action, Node* target) {
    if (!action || !target) {
        log("ActionManager: addAction without %s", action ? "target" : "action");
        return;
    }
    if (action->slot_ != Action::kNotRunning) {
        log("ActionManager: action is already running");
        return;
    }
    if (entries_.size() >= kNone) {
        log("ActionManager: too many running actions; action not run");
        return;
    }
    // Places left by removals are closed by the next update; a manager that adds and removes
    // without updating closes them here once they are half the list.
    if (!updating_ && dead_ > 0 && dead_ * 2 >= entries_.size()) compact();
    action->retain();
    target->retain();
    const uint32_t slot = uint32_t(entries_.size());
    entries_.push_back(Entry{action, target, nullptr, 0, 0, 0, {}});
    entries_[slot].leaf = nullptr;
    next_.push_back(kNone);
    uint32_t* end = &target->firstAction_;
    while (*end != kNone) end = &next_[*end];
    *end = slot;
    action->slot_ = slot;
    action->startWithTarget(target);
    if (action->slot_ == slot) track(slot, action->activeLeaf());
}

void ActionManager::unlinkFromTarget(uint32_t slot) {
    for (uint32_t* p = &entries_[slot].target->firstAction_; *p != kNone; p = &next_[*p]) {
        if (*p == slot) {
            *p = next_[slot];
            next_[slot] = kNone;
            return;
        }
    }
}

void ActionManager::kill(Action* const* actions, size_t n) {
    // Everything is marked before the first stop, and nothing is released before the last.
    for (size_t i = 0; i < n; ++i) {
        Action* a = actions[i];
        cool(a->slot_);
        Entry& e = entries_[a->slot_];
        unreleased_.emplace_back(a, e.target);
        e.action = nullptr;
        e.leaf = nullptr;
        ++dead_;
        a->slot_ = Action::kNotRunning;
    }
    for (size_t i = 0; i < n; ++i) actions[i]->stop();
    collect();
}

void ActionManager::collect() {
    if (updating_ || collecting_) return;  // a release that removes actions: the loop below takes them
    // The dead entries stay in the list (all is consistent without them) until the next update
    // closes their places; releasing may call back into the manager. The two lists keep their
    // memory, so removing actions allocates nothing.
    collecting_ = true;
    while (!unreleased_.empty()) {
        releasing_.swap(unreleased_);
        for (auto [action, target] : releasing_) {
            action->release();
            target->release();
        }
        releasing_.clear();
    }
    // After a large teardown, give the memory back.
    constexpr size_t kKeep = 256;
    if (releasing_.capacity() > kKeep) std::vector<std::pair<Action*, Node*>>().swap(releasing_);
    if (unreleased_.capacity() > kKeep) std::vector<std::pair<Action*, Node*>>().swap(unreleased_);
    collecting_ = false;
}

void ActionManager::compact() {
    renumber_.resize(entries_.size());
    uint32_t j = 0;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].action) {
            renumber_[i] = kNone;
            continue;
        }
        renumber_[i] = j;
        Entry& e = entries_[j] = entries_[i];
        next_[j] = next_[i];
        // A hot member's slot names the entry too.
        if (e.apply)
            if (ActionInterval* leaf = e.action->activeLeaf(); leaf && leaf->hot_ && leaf->slot_ == i) leaf->slot_ = j;
        e.action->slot_ = j;
        // A target's first action moves with it (heads hold live places only, and a head
        // already renumbered holds a place below i).
        if (e.target->firstAction_ == i) e.target->firstAction_ = j;
        ++j;
    }
    entries_.shrink(j);
    next_.shrink(j);
    for (size_t k = 0; k < next_.size(); ++k)
        if (next_[k] != kNone) next_[k] = renumber_[next_[k]];
    dead_ = 0;
}

void ActionManager::removeAction(Action* action) {
    if (!action || !runsHere(action)) return;
    unlinkFromTarget(action->slot_);
    kill(&action, 1);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    if (!target) return;
    for (uint32_t s = target->firstAction_; s != kNone; s = next_[s]) {
        Action* a = entries_[s].action;
        if (a->getTag() == tag) {
            unlinkFromTarget(s);
            kill(&a, 1);
            return;
        }
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    if (!target || target->firstAction_ == kNone) return;
    // Most targets run one action or a few: no allocation for those.
    Action* few[8];
    std::vector<Action*> many;
    size_t n = 0;
    for (uint32_t s = target->firstAction_; s != kNone;) {
        Action* a = entries_[s].action;
        const uint32_t next = next_[s];
        next_[s] = kNone;
        s = next;
        if (n < 8) {
            few[n] = a;
        } else {
            if (many.empty()) many.assign(few, few + 8);
            many.push_back(a);
        }
        ++n;
    }
    target->firstAction_ = kNone;
    kill(n <= 8 ? few : many.data(), n);
}

void ActionManager::removeAllActions() {
    std::vector<Action*> live;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (!e.action) continue;
        e.target->firstAction_ = kNone;
        next_[i] = kNone;
        live.push_back(e.action);
    }
    kill(live.data(), live.size());
}

size_t ActionManager::numberOfRunningActionsInTarget(const Node* target) const {
    size_t n = 0;
    if (target)
        for (uint32_t s = target->firstAction_; s != kNone; s = next_[s]) ++n;
    return n;
}

void ActionManager::targetStarted(Node* target) {
    if (!target) return;
    for (uint32_t s = target->firstAction_; s != kNone && s < entries_.size(); s = next_[s]) {
        Entry& e = entries_[s];
        // An entry left with its leaf steps it alone until the step ends; one left without takes
        // the full step: either is made hot from the leaf the action runs now.
        if (e.action && !e.apply) track(s, e.action->activeLeaf());
    }
}

void ActionManager::targetStopped(Node* target) {
    if (!target) return;
    for (uint32_t s = target->firstAction_; s != kNone && s < entries_.size(); s = next_[s]) cool(s);
}

void ActionManager::remapPlacesOfTarget(Node* target, const AffineTransform& m) {
    if (!target) return;
    // Remapping cools a hot entry down (its next step goes through the action, which holds the
    // new places), and never adds, removes or relinks one.
    for (uint32_t s = target->firstAction_; s != kNone; s = next_[s])
        if (Action* a = entries_[s].action) a->remapPlaces(m);
}

SOLAR_NO_SPECULATIVE_DEVIRTUALIZATION void ActionManager::stepEntry(Entry* at, const Entry* page, size_t first) {
    const uint32_t i = uint32_t(first + size_t(at - page));
    const double dt = frameDt_;
    Entry& e = *at;
    // A hot entry comes here only when its step ends and the short way (passStepEnd) could not be
    // taken: the next member takes over through the actions themselves. A cold entry with a leaf
    // (one without a hot form, or on a target that was not running when it was tracked) steps the
    // leaf alone when the step does not end it. Dead entries are neither.
    if (e.apply) {
        cool(i);
    } else if (ActionInterval* leaf = e.leaf) {
        if (!e.target->isRunning()) return;
        if (leaf->plainStep_) {
            const double t = leaf->elapsed_ + dt;
            if (t < leaf->due() && leaf->target_) {
                leaf->elapsed_ = t;
                leaf->update(float(t / leaf->duration_));
                return;
            }
        } else if (leaf->target_ && leaf->runsOn(dt)) {
            leaf->step(dt);
            return;
        }
    } else if (!e.action || !e.target->isRunning()) {
        return;
    }
    Action* action = e.action;
    action->step(dt);
    if (action->slot_ != i) return;  // removed meanwhile
    if (action->done_) {
        unlinkFromTarget(i);
        kill(&action, 1);
    } else {
        track(i, action->activeLeaf());
    }
}

SOLAR_NO_SPECULATIVE_DEVIRTUALIZATION void ActionManager::update(double dt) {
    if (updating_) return;  // a nested update from inside an action would step actions twice
    if (!(dt > 0) || !std::isfinite(dt)) dt = 0;
    // Close the places of the actions removed since the last update once they are a good part
    // of the list (so removals cost linear time overall while this skips a bounded number).
    if (worthCompacting(dead_, entries_.size())) compact();
    updating_ = true;
    // Entries added meanwhile are appended past `count` and wait for the next frame; the pages do
    // not move, so an entry stays where it is across the calls out. Dead entries keep their
    // references until the update ends, so actions and targets stay alive through it.
    const size_t count = entries_.size();
    // Most frames only advance the one timed step that is active inside a composite (a move inside
    // a repeated sequence), from the entry's own copy of it when the step does not end it: that
    // is done here; everything else (a step that ends, an entry that is not hot) in stepEntry.
    // The frame's step is read from the manager on every entry (as a memory operand): kept in a
    // register, it would be put aside and taken back around every entry's call.
    frameDt_ = dt;
    auto step = [this](Entry & e, const Entry* page, size_t first) __attribute__((always_inline)) {
        if (e.apply) [[likely]] {  // hot: its target runs (targetStopped)
            const double t = e.elapsed + frameDt_;
            if (t < e.due) {
                e.elapsed = t;
                e.apply(e.target, e.values, float(t / e.duration));
                return;
            }
            if (passStepEnd(&e, page, first, t)) return;
        }
        stepEntry(&e, page, first);
    };
    // The node an entry writes and, when its step ends in this frame, the action, whose composites
    // then take the next step (a stale time in a cold or dead entry asks for lines in vain). The
    // composites and members an ending step reads were made just before the action (they are the
    // arguments of its create), and nodes and actions are placed in the order they are made
    // (engine/base/SmallPool.h): so they usually lie in the lines just before it, which are asked
    // for too. Where they do not, those lines are asked for in vain.
    auto ask = [this](const Entry& f) __attribute__((always_inline)) {
        __builtin_prefetch(f.target);
        if (f.elapsed + frameDt_ >= f.due) {
            const char* a = reinterpret_cast<const char*>(f.action);
            __builtin_prefetch(a);
            for (size_t k = 1; k <= kMembersBefore; ++k) __builtin_prefetch(a - k * Node::kCacheLine);
        }
    };
    // Page by page (entries appended meanwhile go to the end and do not move the others), asking
    // for the node kAhead entries on, in this page or the next.
    constexpr size_t kPage = decltype(entries_)::kPageSize;
    static_assert(kAhead < kPage);
    for (size_t first = 0; first < count; first += kPage) {
        Entry* const page = entries_.page(first / kPage);
        const size_t n = std::min(kPage, count - first);
        Entry* const end = page + n;
        Entry* e = page;
        // One pointer runs through the page; the index is worked out only for the entries that
        // leave the short step. Two entries a turn: the loop's own count is made half as often.
#pragma GCC unroll 2
        for (Entry* const asked = n > kAhead ? end - kAhead : page; e < asked; ++e) {
            ask(e[kAhead]);
            step(*e, page, first);
        }
        Entry* next = first + kPage + kAhead <= count ? entries_.page(first / kPage + 1) : nullptr;
        for (; e < end; ++e) {
            if (next) ask(next[(e - page) + kAhead - kPage]);
            step(*e, page, first);
        }
    }
    updating_ = false;
    collect();
}

}  // namespace engine
