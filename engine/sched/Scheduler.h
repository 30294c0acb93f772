#pragma once
// Timed callbacks per target.
//
// Contract:
// - A callback with interval i fires when the target's accumulated time reaches delay + k*i
//   (k = 0, 1, ...), counted in double precision against the start, not by summing floats, so a
//   0.1 s callback fires exactly 10 times in one second of 1/60 s frames and does not drift over
//   minutes. A long frame catches up: it fires once for every due time it passed.
// - Interval 0 fires once per frame.
// - Targets that are paused (nodes outside the running scene) neither fire nor accumulate time.
// - Safe against callbacks that schedule, unschedule, remove their node or replace the scene.
#include <functional>
#include <string>
#include <vector>

namespace engine {

class Scheduler {
public:
    using Callback = std::function<void(float)>;
    static constexpr unsigned kRepeatForever = 0xffffffffu;

    Scheduler();
    ~Scheduler();

    // `repeat`: further calls after the first (kRepeatForever: endless). Re-scheduling the same
    // (target, key) replaces the old entry (its timing starts over); it never fires twice a tick.
    // `paused` is the target's initial pause state when it has no other entries.
    void schedule(Callback cb, void* target, float interval, unsigned repeat, float delay,
                  bool paused, const std::string& key);
    void scheduleOnce(Callback cb, void* target, float delay, bool paused, const std::string& key);
    void unschedule(const std::string& key, void* target);
    void unscheduleAllForTarget(void* target);
    void unscheduleAll();
    bool isScheduled(const std::string& key, const void* target) const;
    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(const void* target) const;

    // Work to run on the main thread at the start of the next update (from any thread).
    void performInMainThread(std::function<void()> fn);

    void update(double dt);

private:
    struct Entry;
    std::vector<Entry*> entries_;
    struct Impl;
    Impl* impl_;
};

}  // namespace engine
