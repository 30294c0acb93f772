#pragma once
// Timed callbacks per target.
//
// Contract:
// - A callback with interval i > 0 fires when the target's accumulated time reaches
//   first + k*i (k = 0, 1, ...), where first is the delay when there is one and i otherwise (so a
//   plain 0.1 s callback first fires after 0.1 s). Times are counted in double precision against
//   the start, not by summing floats, and float intervals count as the decimals they were written
//   as (engine/sched/Timing.h), so a 0.1 s callback fires exactly 10 times in one second of
//   1/60 s frames and does not drift over minutes. A long frame catches up: it fires once for
//   every due time it passed, in order, passing the interval as dt.
// - Interval 0 fires once per frame (from the frame in which the delay is reached), passing the
//   frame's dt.
// - Targets that are paused (nodes outside the running scene) neither fire nor accumulate time.
// - Callbacks run in the order they were scheduled. A callback scheduled during an update first
//   counts time in the next one.
// - Safe against callbacks that schedule, unschedule (also themselves), remove their node or
//   replace the scene. A callback that is unscheduled is never called again, also within the same
//   catch-up.
// - A target is named either by its address or by a Handle it keeps (nodes keep one), the same
//   way in every call about it: the two are different targets even for one object. An address is
//   only a key: the scheduler never dereferences it. A handle is the scheduler's to write while
//   the target has entries. Owners unschedule their callbacks before the target (or its handle)
//   goes away (Node::cleanup and ~Node do).
// - Cost: schedule, unschedule, isScheduled, unscheduleAllForTarget and pausing take time in the
//   number of that target's entries (none for a target without entries), whatever the number of
//   other targets; an unscheduled callback is let go of when the call (or the update) ends.
//   Through a handle they make no lookup at all: the handle holds the place of the target's
//   record in one dense array, so a teardown of many nodes reads the records in the order the
//   nodes were given their first callback, and a handle without a record is all a call reads.
//   By address the record is found in a hash map first.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

class Scheduler {
public:
    using Callback = std::function<void(float)>;
    static constexpr unsigned kRepeatForever = 0xffffffffu;

    // What a target that schedules often keeps for the scheduler, and passes in place of its
    // address: the place of its record. Empty until the target's first schedule and again after
    // its last entry goes. Fixed in its owner (no copies), which must outlive its entries. A
    // handle left over from a scheduler that has gone (a node kept through an engine restart) is
    // told apart, and counts as empty.
    class Handle {
    public:
        Handle() = default;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;

    private:
        friend class Scheduler;
        static constexpr uint32_t kNone = 0xffffffffu;
        uint32_t place_ = kNone;
    };

    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // `repeat`: further calls after the first (kRepeatForever: endless). Re-scheduling the same
    // (target, key) replaces the old entry (its timing starts over); it never fires twice a tick.
    // `paused` is the target's initial pause state when it has no other entries.
    void schedule(Callback cb, void* target, float interval, unsigned repeat, float delay, bool paused,
                  const std::string& key);
    // One call after `delay` seconds (in the first frame when 0).
    void scheduleOnce(Callback cb, void* target, float delay, bool paused, const std::string& key);
    void unschedule(const std::string& key, void* target);
    void unscheduleAllForTarget(void* target);
    void unscheduleAll();
    bool isScheduled(const std::string& key, const void* target) const;
    // Pausing a target without entries has no effect (its next schedule says whether it starts
    // paused).
    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(const void* target) const;

    // Work to run on the main thread at the start of the next update (from any thread). Work
    // queued by queued work runs in the update after.
    void performInMainThread(std::function<void()> fn);
    // Runs the work queued so far (update does this first). The director also calls it while the
    // frame loop is stopped, so requests from other threads (the host's sound control while the
    // app is in the background) are not held back until the app returns.
    void runMainThreadWork();

    // The same calls for a target named by its handle.
    void schedule(Callback cb, Handle& target, float interval, unsigned repeat, float delay, bool paused,
                  const std::string& key);
    void scheduleOnce(Callback cb, Handle& target, float delay, bool paused, const std::string& key);
    void unschedule(const std::string& key, Handle& target);
    // These three run for every node that leaves or enters the scene or is freed: a target that
    // never had a record costs a test here, not a call.
    void unscheduleAllForTarget(Handle& target) {
        if (target.place_ != Handle::kNone) dropTarget(target);
    }
    void pauseTarget(Handle& target) {
        if (target.place_ != Handle::kNone) setPaused(target, true);
    }
    void resumeTarget(Handle& target) {
        if (target.place_ != Handle::kNone) setPaused(target, false);
    }
    bool isScheduled(const std::string& key, const Handle& target) const;
    bool isTargetPaused(const Handle& target) const;

    void update(double dt);

private:
    struct Entry;
    struct Impl;
    // Unschedules the entry: it leaves its target's list and its place in the order list at once
    // (the place is closed at a later compaction); the target's record goes with its last entry.
    void kill(Entry* e);
    void dropTarget(Handle& target);
    void setPaused(Handle& target, bool paused);
    void fire(Entry* e, double frameDt);
    // schedule() for the target's handle. byAddress: the target is named by `address`, and the
    // handle is the one the scheduler keeps for it.
    void add(Callback&& cb, Handle& target, bool byAddress, const void* address, float interval, unsigned repeat,
             float delay, bool paused, const std::string& key);
    // Outside an update: frees the entries unscheduled since the last call with their callbacks,
    // and compacts the order list once its dead entries are half of it (so that a run of
    // unschedules costs time linear in their number).
    void settle();
    Impl* impl_;
};

}  // namespace engine
