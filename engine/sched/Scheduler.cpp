#include "engine/sched/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "engine/base/Log.h"
#include "engine/sched/Timing.h"

namespace engine {

namespace {

// Calls of one callback in one frame at most; a longer catch-up (a stalled clock) skips the rest
// of its due times instead of spinning.
constexpr uint64_t kMaxCatchUp = 100000;

struct TargetState {
    bool paused = false;
    size_t live = 0;  // entries not unscheduled
    size_t refs = 0;  // entries pointing here, dead ones included (the record lives while > 0)
};

}  // namespace

struct Scheduler::Entry {
    Callback cb;
    void* target = nullptr;
    std::string key;
    double interval = 0;  // seconds; 0: every frame
    double first = 0;     // target time of the first call
    unsigned repeat = 0;
    double elapsed = 0;   // target time since scheduled
    uint64_t fired = 0;
    bool dead = false;
    TargetState* state = nullptr;
};

struct Scheduler::Impl {
    std::mutex mutex;
    std::vector<std::function<void()>> pending;
    // Node-based: pointers to the values stay valid until erased.
    std::unordered_map<const void*, TargetState> targets;
    bool updating = false;
};

Scheduler::Scheduler() : impl_(new Impl) {}

Scheduler::~Scheduler() {
    for (Entry* e : entries_) kill(e);
    impl_->updating = false;
    purge();
    delete impl_;
}

void Scheduler::kill(Entry* e) {
    if (e->dead) return;
    e->dead = true;
    --e->state->live;
}

void Scheduler::purge() {
    if (impl_->updating) return;
    auto keep = std::partition(entries_.begin(), entries_.end(), [](const Entry* e) { return !e->dead; });
    std::vector<Entry*> dead(keep, entries_.end());
    entries_.erase(keep, entries_.end());
    for (Entry* e : dead) {
        if (--e->state->refs == 0) impl_->targets.erase(e->target);
        e->state = nullptr;
    }
    // Freeing a callback may free what it captured (a node), which may call back in here: the
    // containers are consistent by now.
    for (Entry* e : dead) delete e;
}

void Scheduler::schedule(Callback cb, void* target, float interval, unsigned repeat, float delay,
                         bool paused, const std::string& key) {
    if (!cb) {
        log("Scheduler: schedule of \"%s\" without a callback", key.c_str());
        return;
    }
    for (Entry* e : entries_)
        if (!e->dead && e->target == target && e->key == key) kill(e);
    TargetState& st = impl_->targets[target];
    if (st.live == 0) st.paused = paused;
    ++st.live;
    ++st.refs;

    auto* e = new Entry;
    e->cb = std::move(cb);
    e->target = target;
    e->key = key;
    double i = timing::seconds(interval), d = timing::seconds(delay);
    e->interval = i > 0 && std::isfinite(i) ? i : 0;
    d = d > 0 ? d : 0;
    e->first = d > 0 ? d : e->interval;
    e->repeat = repeat;
    e->state = &st;
    entries_.push_back(e);
    purge();
}

void Scheduler::scheduleOnce(Callback cb, void* target, float delay, bool paused, const std::string& key) {
    schedule(std::move(cb), target, 0, 0, delay, paused, key);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    for (Entry* e : entries_) {
        if (!e->dead && e->target == target && e->key == key) {
            kill(e);
            break;
        }
    }
    purge();
}

void Scheduler::unscheduleAllForTarget(void* target) {
    auto it = impl_->targets.find(target);
    if (it == impl_->targets.end() || it->second.live == 0) return;
    for (Entry* e : entries_)
        if (e->target == target) kill(e);
    purge();
}

void Scheduler::unscheduleAll() {
    for (Entry* e : entries_) kill(e);
    purge();
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
    auto it = impl_->targets.find(target);
    if (it == impl_->targets.end() || it->second.live == 0) return false;
    for (const Entry* e : entries_)
        if (!e->dead && e->target == target && e->key == key) return true;
    return false;
}

void Scheduler::pauseTarget(void* target) {
    auto it = impl_->targets.find(target);
    if (it != impl_->targets.end() && it->second.live > 0) it->second.paused = true;
}

void Scheduler::resumeTarget(void* target) {
    auto it = impl_->targets.find(target);
    if (it != impl_->targets.end()) it->second.paused = false;
}

bool Scheduler::isTargetPaused(const void* target) const {
    auto it = impl_->targets.find(target);
    return it != impl_->targets.end() && it->second.live > 0 && it->second.paused;
}

void Scheduler::performInMainThread(std::function<void()> fn) {
    if (!fn) return;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->pending.push_back(std::move(fn));
}

void Scheduler::fire(Entry* e, double frameDt) {
    auto call = [&](float dt) {
        ++e->fired;
        // The last call unschedules first, so the callback may schedule the same key again.
        if (e->repeat != kRepeatForever && e->fired > uint64_t(e->repeat)) kill(e);
        e->cb(dt);  // the entry (and its callback) outlive the update even if unscheduled now
    };
    if (e->interval <= 0) {
        if (timing::reached(e->elapsed, e->first)) call(float(frameDt));
        return;
    }
    uint64_t calls = 0;
    while (!e->dead && !e->state->paused) {
        double due = e->first + double(e->fired) * e->interval;
        if (!timing::reached(e->elapsed, due)) break;
        if (++calls > kMaxCatchUp) {
            double passed = std::floor((e->elapsed - e->first) / e->interval) + 1;
            log("Scheduler: \"%s\" skipped %.0f calls of a long frame", e->key.c_str(), passed - double(e->fired));
            e->fired = uint64_t(passed);
            if (e->repeat != kRepeatForever && e->fired > uint64_t(e->repeat)) kill(e);
            break;
        }
        call(float(e->interval));
    }
}

void Scheduler::runMainThreadWork() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        work.swap(impl_->pending);
    }
    for (auto& fn : work) fn();
}

void Scheduler::update(double dt) {
    runMainThreadWork();

    if (impl_->updating) return;  // nested update from a callback: the work above is all it does
    if (!(dt > 0) || !std::isfinite(dt)) dt = 0;
    impl_->updating = true;
    // Entries scheduled meanwhile are appended past `count`; none is freed before the purge.
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        Entry* e = entries_[i];
        if (e->dead || e->state->paused) continue;
        e->elapsed += dt;
        fire(e, dt);
    }
    impl_->updating = false;
    purge();
}

}  // namespace engine
