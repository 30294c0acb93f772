#pragma once
// Actions: timed changes of a node, run by the ActionManager each frame.
//
// Timing contract (exact under any frame step):
// - An action of duration d reaches exactly its end value once d seconds have been stepped, and
//   is done in that frame; a zero-length action ends in the frame it starts.
// - Time left over when an action of a sequence ends carries into the next one in the same frame,
//   so a long frame may finish several steps, calling their CallFuncs in order.
// - RepeatForever carries leftover time into the next pass the same way (no drift).
// - Durations are given as floats and compared as the decimals they were written as (see
//   engine/sched/Timing.h), so 0.1 s is over after exactly 6 frames of 1/60 s.
// - Actions are single-use: one target each. Factories return autoreleased actions. The
//   ActionManager starts them (ActionManager::addAction calls startWithTarget).
// - stop() is final: a composite that is stopped from inside one of its own steps (a CallFunc that
//   stops the node's actions) makes no further change in that frame.
#include <functional>
#include <initializer_list>
#include <new>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/SmallPool.h"
#include "engine/base/Types.h"
#include "engine/sched/Timing.h"

namespace engine {

class Node;
class Animation;
class ActionManager;

class Action : public Ref, public small_pool::Pooled {
public:
    ~Action() override;
    // Binds to a target and resets its own elapsed time. Called by ActionManager::addAction (through
    // Node::runAction), and by composites when a member starts.
    virtual void startWithTarget(Node* target);
    // Advances by dt seconds; returns the part of dt not used because the action ended (0 while it
    // runs; never negative).
    virtual double step(double dt) = 0;
    // Whether the action has ended. Every action keeps `done_` up to date in step() and
    // startWithTarget() (composites and the manager read it on every step, so it is no virtual).
    bool isDone() const { return done_; }
    // Detaches from the target; no further change to it.
    virtual void stop();
    // Total duration in seconds (infinity for RepeatForever).
    virtual double duration() const = 0;

    Node* getTarget() const { return target_; }
    int getTag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

    // The running timed action that alone changes the target until it ends, or null when there is
    // none (Spawn, CallFunc, a stopped or finished action): as long as a step does not end that
    // one, stepping this action is the same as stepping it. Composites forward to their active
    // member; the manager uses it to step a nested action (a repeated sequence) without going
    // down the whole chain every frame.
    virtual class ActionInterval* activeLeaf() { return nullptr; }
    // Moves the places this action goes through (start, end, control points; a move's distance by
    // the linear part) by `m`, for a target whose coordinates are being mapped into a new area:
    // since `m` is affine, a move in flight goes on along the mapped path from the mapped
    // position, with its time unchanged. Composites forward to every member, started or not.
    // Actions that move nothing ignore it. Node::remapPlace is the way to call it.
    virtual void remapPlaces(const AffineTransform& m) { (void)m; }

protected:
    friend class ActionManager;
    friend class Sequence;
    friend class RepeatForever;
    // The manager's short way through the end of a step (ActionManager::passStepEnd): when the
    // running move, turn or fade inside a sequence or a repeat ends, the manager ends it and starts
    // the member after it itself, instead of stepping the whole action down its chain and finding
    // its active leaf again. What it buys: in a large animated scene changing steps every half
    // second (once in thirty frames for each sprite) such a change took a sixth of the actions'
    // part of the frame, and now takes two thirds of that, the node's two updates included. The
    // composites tell the manager which members take part, and make their own part of the change.
    struct LeafChange {
        Action* leaf;       // the active member
        Action* next;       // the member that starts when it ends
        Action* restarted;  // the inner action a repeat starts over in between, or null
        Node* target;       // what `next` is started on
        bool ends;          // this action itself ends with `leaf` (it is a sequence's last member)
    };
    // For a composite with an active member: fills `change` as a step that ends that member would
    // go on, and returns true; changes nothing. False for anything else (a timed action is its
    // parent's leaf itself).
    virtual bool findLeafChange(LeafChange& change) {
        (void)change;
        return false;
    }
    // What a step does between the end of the member findLeafChange named (done, its last update
    // made) and the first step of the next one: stops it, moves on to the next and starts it (a
    // repeat starting its inner action over first). Nothing for an action without members.
    virtual void passLeaf() {}

    // Laid out small: a sequence holds one of these per step. The first field fills Ref's padding,
    // the flags share a word with slot_.
    int tag_ = -1;
    Node* target_ = nullptr;  // non-owning: the action manager keeps both alive while it runs
    bool done_ = false;
    // A timed action (an ActionInterval) stepped by ActionInterval::step itself: false for the
    // others and for timed actions that override step (Animate), which the manager then always
    // calls.
    bool plainStep_ = false;
    // A timed action that the manager steps from its own copy of the time and values
    // (ActionManager::Entry): its elapsed_ is then behind, and slot_ names that entry. Whatever
    // else steps, restarts or stops it takes the time back first (ActionInterval::coolDown).
    bool hot_ = false;

private:
    // Its place in the list of the manager running it (see ActionManager), or kNotRunning; for a
    // hot member of a running composite, the place of the composite's entry.
    static constexpr uint32_t kNotRunning = 0xffffffffu;
    uint32_t slot_ = kNotRunning;
};

// An action with a duration, driven by elapsed time: update(t) with t in [0, 1].
class ActionInterval : public Action {
public:
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    void stop() override;
    double duration() const override { return duration_; }
    ActionInterval* activeLeaf() override { return done_ ? nullptr : this; }
    // Progress 0..1 (1 exactly at the end). Called once per step.
    virtual void update(float t) = 0;

    // The hot form: the change an update makes, as a function of a few values: what update(t)
    // does on the target is apply(target, values, t). An action manager keeps the values and the
    // time of the running step in its own list and calls apply, without reading the action, until
    // the step ends. Fills `values` (kHotValues floats) and returns apply; null for an action
    // without such a form (its steps then always go through the action). The values are 16 bytes
    // that only apply reads: as floats, or partly as doubles. What it buys: a frame of
    // thousands of animated sprites reads one compact list in order instead of every action chain;
    // it matters only for such scenes. The plain path (step, update) gives the same result
    // whenever it is taken instead.
    static constexpr int kHotValues = 4;
    using Apply = void (*)(Node* target, const float* values, float t);
    virtual Apply hotForm(float* values) const;

protected:
    friend class ActionManager;
    friend class Sequence;  // takes a running member's time back when restarted (startWithTarget)
    explicit ActionInterval(double d);
    // The time at which it counts as ended.
    double due() const { return timing::dueTime(duration_); }
    // Whether a step of dt (> 0) leaves the action running: then step(dt) only advances the time
    // and calls update with the progress.
    bool runsOn(double dt) const { return !done_ && elapsed_ + dt < due(); }
    // Takes its time back from the manager that steps it from a copy (hot_), before anything
    // reads or changes it.
    void coolDown() {
        if (hot_) [[unlikely]]
            coolDownSlow();
    }
    // update(t) through hotForm: the one body of both.
    void applyHot(float t) {
        float values[kHotValues];
        if (target_)
            if (Apply apply = hotForm(values)) apply(target_, values, t);
    }
    double duration_;
    double elapsed_ = 0;

private:
    void coolDownSlow();
};

struct BezierConfig {
    Vec2 controlPoint_1;
    Vec2 controlPoint_2;
    Vec2 endPosition;
};

class MoveTo : public ActionInterval {
public:
    Apply hotForm(float* values) const override;
    static MoveTo* create(float duration, const Vec2& position);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void remapPlaces(const AffineTransform& m) override;

protected:
    MoveTo(double d, Vec2 to) : ActionInterval(d), to_(to) {}
    Vec2 from_, to_;
};

class MoveBy : public ActionInterval {
public:
    Apply hotForm(float* values) const override;
    static MoveBy* create(float duration, const Vec2& delta);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void remapPlaces(const AffineTransform& m) override;

protected:
    MoveBy(double d, Vec2 delta) : ActionInterval(d), delta_(delta) {}
    Vec2 from_, delta_;
};

// Cubic Bezier from the start position through two control points to the end point (absolute).
class BezierTo : public ActionInterval {
public:
    static BezierTo* create(float duration, const BezierConfig& config);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void remapPlaces(const AffineTransform& m) override;

protected:
    BezierTo(double d, BezierConfig c) : ActionInterval(d), config_(c) {}
    Vec2 from_;
    BezierConfig config_;
};

// Rotates straight from the current angle to the given one, not by the shortest way (so "to
// current + 180" turns 180 degrees).
class RotateTo : public ActionInterval {
public:
    Apply hotForm(float* values) const override;
    static RotateTo* create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    RotateTo(double d, float to) : ActionInterval(d), to_(to) {}
    float from_ = 0, to_;
};

class RotateBy : public ActionInterval {
public:
    Apply hotForm(float* values) const override;
    static RotateBy* create(float duration, float deltaDegrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    RotateBy(double d, float delta) : ActionInterval(d), delta_(delta) {}
    float from_ = 0, delta_;
};

class ScaleTo : public ActionInterval {
public:
    Apply hotForm(float* values) const override;
    static ScaleTo* create(float duration, float s);
    static ScaleTo* create(float duration, float sx, float sy);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    ScaleTo(double d, float sx, float sy) : ActionInterval(d), toX_(sx), toY_(sy) {}
    float fromX_ = 1, fromY_ = 1, toX_, toY_;
};

class FadeTo : public ActionInterval {
public:
    Apply hotForm(float* values) const override;
    static FadeTo* create(float duration, uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    FadeTo(double d, uint8_t to) : ActionInterval(d), to_(to) {}
    uint8_t from_ = 255, to_;
};

// FadeTo 0 / FadeTo 255.
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float duration);

protected:
    using FadeTo::FadeTo;
};
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float duration);

protected:
    using FadeTo::FadeTo;
};

class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float duration);
    void update(float) override {}
    Apply hotForm(float* values) const override;

protected:
    using ActionInterval::ActionInterval;
};

// Runs actions one after the other. Null entries are skipped.
class Sequence final : public Action {
public:
    static Sequence* create(std::initializer_list<Action*> actions);
    static Sequence* create(const std::vector<Action*>& actions);
    ~Sequence() override;
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    void stop() override;
    double duration() const override;
    ActionInterval* activeLeaf() override;
    void remapPlaces(const AffineTransform& m) override;
    // The members live right after the object, in the same allocation: one allocation, and when a
    // step ends the next is found without reading another block of memory. Its size is known
    // from the members only, so the delete reads them before it destroys.
    static void operator delete(Sequence* p, std::destroying_delete_t) {
        const std::size_t size = bytesFor(p->count_);
        p->~Sequence();
        small_pool::deallocate(p, size);
    }

private:
    struct MemberCount {
        size_t n;
    };
    static std::size_t bytesFor(size_t members) { return sizeof(Sequence) + members * sizeof(RefPtr<Action>); }
    static void* operator new(size_t, MemberCount members) { return small_pool::allocate(bytesFor(members.n)); }
    static void operator delete(void* p, MemberCount members) { small_pool::deallocate(p, bytesFor(members.n)); }
    Sequence() = default;
    bool findLeafChange(LeafChange& change) override;
    void passLeaf() override;
    RefPtr<Action>* members() const {
        return reinterpret_cast<RefPtr<Action>*>(reinterpret_cast<char*>(const_cast<Sequence*>(this)) +
                                                 sizeof(Sequence));
    }
    uint32_t count_ = 0;
    uint32_t current_ = 0;
};

// Runs actions at the same time; lasts as long as the longest.
class Spawn : public Action {
public:
    static Spawn* create(std::initializer_list<Action*> actions);
    static Spawn* create(const std::vector<Action*>& actions);
    ~Spawn() override;
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    void stop() override;
    double duration() const override;
    void remapPlaces(const AffineTransform& m) override;

protected:
    bool allMembersDone() const;
    std::vector<RefPtr<Action>> actions_;
};

// Restarts its inner action (which must be finite and non-zero long) forever.
class RepeatForever : public Action {
public:
    static RepeatForever* create(Action* action);
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    void stop() override;
    double duration() const override;
    ActionInterval* activeLeaf() override;
    void remapPlaces(const AffineTransform& m) override;

protected:
    bool findLeafChange(LeafChange& change) override;
    void passLeaf() override;
    RefPtr<Action> inner_;
};

// Calls a function once, in the frame it is reached. The function may remove the target or
// replace the running scene.
class CallFunc : public Action {
public:
    static CallFunc* create(std::function<void()> fn);
    double step(double dt) override;
    double duration() const override { return 0; }
    void startWithTarget(Node* target) override;

protected:
    std::function<void()> fn_;
};

// Plays a frame animation on a Sprite target (Sprite::setSpriteFrame): frame i shows from i*delay,
// for `loops` passes (a huge loop count is in effect endless). At the end the last frame stays.
//
// The frame shown is worked out from the elapsed time in double precision (never from a float
// progress), so the frame boundaries stay exact however long it runs. A loop count of
// 0xffffffff plays forever (isDone() stays false, duration() is infinity); other counts end after
// delay * frames * loops seconds. A loop count of 0 plays once. A target that is not a Sprite is
// logged and left unchanged. The first frame is shown as soon as it starts.
class Animate : public ActionInterval {
public:
    static constexpr uint32_t kEndlessLoops = 0xffffffffu;
    // Null when the animation is null (logged).
    static Animate* create(Animation* animation);
    ~Animate() override;
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    void update(float t) override;
    Animation* getAnimation() const { return animation_.get(); }

protected:
    explicit Animate(Animation* a);
    // Shows the frame that is due `time` seconds after the start.
    void showFrameAt(double time);
    void showFrame(int index);
    RefPtr<Animation> animation_;
    double due_ = 0;    // timing::dueTime(duration_), worked out once
    double delay_ = 0;  // seconds per frame
    bool endless_ = false;
    int lastFrame_ = -1;
};

}  // namespace engine
