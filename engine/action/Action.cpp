// The action base classes and the composites (Sequence, Spawn, RepeatForever, CallFunc).
#include "engine/action/Action.h"

#include <algorithm>
#include <limits>
#include <new>

#include "engine/action/ActionManager.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/sched/Timing.h"

namespace engine {

namespace {

// Passes of a RepeatForever in one frame at most; a frame longer than this many passes (a stalled
// clock) drops the rest of its time instead of spinning.
constexpr int kMaxPassesPerStep = 100000;

template <class T>
T* autoreleased(T* action) {
    action->autorelease();
    return action;
}

}  // namespace

// ---- Action ----

Action::~Action() = default;

void Action::startWithTarget(Node* target) {
    target_ = target;
    // Started again while running: which member is active is not known any more.
    if (slot_ != kNotRunning)
        if (Director* d = Director::peekInstance())
            if (ActionManager* m = d->getActionManager()) m->forgetLeaf(this);
}

void Action::stop() { target_ = nullptr; }

// ---- ActionInterval ----

ActionInterval::ActionInterval(double d) : duration_(d < 0 ? 0 : d) { plainStep_ = true; }

ActionInterval::Apply ActionInterval::hotForm(float*) const { return nullptr; }

void ActionInterval::coolDownSlow() {
    if (Director* d = Director::peekInstance())
        if (ActionManager* m = d->getActionManager()) {
            m->coolLeaf(this);
            return;
        }
    hot_ = false;
}

void ActionInterval::startWithTarget(Node* target) {
    coolDown();
    Action::startWithTarget(target);
    elapsed_ = 0;
    done_ = false;
}

void ActionInterval::stop() {
    coolDown();
    Action::stop();
}

double ActionInterval::step(double dt) {
    coolDown();
    if (done_) return dt > 0 ? dt : 0;
    if (dt > 0) elapsed_ += dt;
    if (elapsed_ >= due()) {
        done_ = true;
        update(1.0f);
        double left = elapsed_ - duration_;
        return left > 0 ? left : 0;
    }
    update(float(elapsed_ / duration_));
    return 0;
}

// ---- Sequence ----

Sequence* Sequence::create(std::initializer_list<Action*> actions) { return create(std::vector<Action*>(actions)); }

Sequence* Sequence::create(const std::vector<Action*>& actions) {
    const size_t n = size_t(std::count_if(actions.begin(), actions.end(), [](Action* a) { return a != nullptr; }));
    auto* s = new (MemberCount{n}) Sequence();
    RefPtr<Action>* m = s->members();
    for (Action* a : actions)
        if (a) new (&m[s->count_++]) RefPtr<Action>(a);
    s->done_ = s->count_ == 0;
    return autoreleased(s);
}

Sequence::~Sequence() {
    RefPtr<Action>* m = members();
    for (uint32_t i = count_; i-- > 0;) m[i].~RefPtr<Action>();
}

void Sequence::startWithTarget(Node* target) {
    // Started again while a later member runs from the manager's copy (a sequence inside a repeat,
    // restarted by hand): that member takes its time back first, as a step or a stop of it would,
    // so that the manager goes on from the first member.
    if (ActionInterval* running = activeLeaf()) running->coolDown();
    Action::startWithTarget(target);
    current_ = 0;
    done_ = count_ == 0;
    if (!done_) members()[0]->startWithTarget(target);
}

double Sequence::step(double dt) {
    if (!target_) return 0;
    double left = dt > 0 ? dt : 0;
    RefPtr<Action>* m = members();
    while (current_ < count_) {
        Action* a = m[current_].get();
        left = a->step(left);
        if (!target_) return 0;  // stopped from inside (a CallFunc stopped the node's actions)
        if (!a->isDone()) return 0;
        a->stop();
        if (++current_ < count_) m[current_]->startWithTarget(target_);
    }
    done_ = true;
    return left;
}

ActionInterval* Sequence::activeLeaf() {
    if (done_ || !target_ || current_ >= count_) return nullptr;
    // The manager looks for the leaf when its step ends, and the member after it is read next:
    // ask for both at once.
    __builtin_prefetch(members()[current_ + 1 < count_ ? current_ + 1 : 0].get());
    return members()[current_]->activeLeaf();
}

bool Sequence::findLeafChange(LeafChange& change) {
    // As activeLeaf: the member at current_ is active while the sequence runs.
    if (done_ || !target_ || current_ >= count_) return false;
    RefPtr<Action>* m = members();
    change.leaf = m[current_].get();
    change.ends = current_ + 1 == count_;
    change.next = m[change.ends ? 0 : current_ + 1].get();
    change.restarted = nullptr;
    change.target = target_;
    return true;
}

void Sequence::passLeaf() {
    // As step, once the member ends.
    RefPtr<Action>* m = members();
    m[current_]->stop();
    if (++current_ < count_)
        m[current_]->startWithTarget(target_);
    else
        done_ = true;
}

void Sequence::stop() {
    if (target_ && current_ < count_) members()[current_]->stop();
    Action::stop();
}

void Sequence::remapPlaces(const AffineTransform& m) {
    RefPtr<Action>* members = this->members();
    for (uint32_t i = 0; i < count_; ++i) members[i]->remapPlaces(m);
}

double Sequence::duration() const {
    double d = 0;
    const RefPtr<Action>* m = members();
    for (uint32_t i = 0; i < count_; ++i) d += m[i]->duration();
    return d;
}

// ---- Spawn ----

Spawn* Spawn::create(std::initializer_list<Action*> actions) { return create(std::vector<Action*>(actions)); }

Spawn* Spawn::create(const std::vector<Action*>& actions) {
    auto* s = new Spawn();
    for (Action* a : actions)
        if (a) s->actions_.emplace_back(a);
    s->done_ = s->allMembersDone();
    return autoreleased(s);
}

Spawn::~Spawn() = default;

bool Spawn::allMembersDone() const {
    for (const auto& a : actions_)
        if (!a->isDone()) return false;
    return true;
}

void Spawn::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    for (auto& a : actions_) a->startWithTarget(target);
    done_ = allMembersDone();
}

double Spawn::step(double dt) {
    if (!target_) return 0;
    if (!(dt > 0)) dt = 0;
    // The time left over is what the longest member did not use.
    double left = dt;
    bool allDone = true;
    for (auto& a : actions_) {
        if (a->isDone()) continue;
        double l = a->step(dt);
        if (!target_) {  // stopped from inside
            done_ = allMembersDone();
            return 0;
        }
        if (a->isDone()) {
            a->stop();
            left = std::min(left, l);
        } else {
            allDone = false;
        }
    }
    done_ = allDone;
    return allDone ? left : 0;
}

void Spawn::stop() {
    if (target_)
        for (auto& a : actions_)
            if (!a->isDone()) a->stop();
    Action::stop();
}

void Spawn::remapPlaces(const AffineTransform& m) {
    for (auto& a : actions_) a->remapPlaces(m);
}

double Spawn::duration() const {
    double d = 0;
    for (const auto& a : actions_) d = std::max(d, a->duration());
    return d;
}

// ---- RepeatForever ----

RepeatForever* RepeatForever::create(Action* action) {
    if (!action) {
        log("RepeatForever: no action to repeat");
        return nullptr;
    }
    auto* r = new RepeatForever();
    r->inner_ = action;
    return autoreleased(r);
}

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    inner_->startWithTarget(target);
}

double RepeatForever::step(double dt) {
    if (!target_) return 0;
    double left = dt > 0 ? dt : 0;
    for (int pass = 0; pass < kMaxPassesPerStep; ++pass) {
        left = inner_->step(left);
        if (!target_) return 0;  // stopped from inside
        if (!inner_->isDone()) return 0;
        inner_->stop();
        inner_->startWithTarget(target_);
        // A zero-length inner action runs once per frame rather than forever within one.
        if (left <= 0 || inner_->duration() <= 0) return 0;
    }
    return 0;
}

bool RepeatForever::findLeafChange(LeafChange& change) {
    if (!target_) return false;
    // A timed inner action is the leaf itself: it starts over when it ends.
    if (!inner_->findLeafChange(change)) {
        change.leaf = inner_.get();
        change.next = inner_.get();
        change.ends = true;
    }
    if (change.ends) {
        change.ends = false;
        change.restarted = inner_.get();
        change.target = target_;
    }
    return true;
}

void RepeatForever::passLeaf() {
    // As step, once the inner action's active member ends.
    inner_->passLeaf();
    if (inner_->isDone()) {
        inner_->stop();
        inner_->startWithTarget(target_);
    }
}

ActionInterval* RepeatForever::activeLeaf() { return target_ ? inner_->activeLeaf() : nullptr; }

void RepeatForever::stop() {
    if (target_) inner_->stop();
    Action::stop();
}

void RepeatForever::remapPlaces(const AffineTransform& m) { inner_->remapPlaces(m); }

double RepeatForever::duration() const { return std::numeric_limits<double>::infinity(); }

// ---- CallFunc ----

CallFunc* CallFunc::create(std::function<void()> fn) {
    auto* c = new CallFunc();
    c->fn_ = std::move(fn);
    return autoreleased(c);
}

void CallFunc::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    done_ = false;
}

double CallFunc::step(double dt) {
    if (!(dt > 0)) dt = 0;
    if (done_) return dt;
    done_ = true;
    if (fn_) {
        RefPtr<CallFunc> keep(this);  // the function may drop the last other reference
        fn_();
    }
    return dt;
}

}  // namespace engine
