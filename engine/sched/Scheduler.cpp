#include "engine/sched/Scheduler.h"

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

}  // namespace

struct Scheduler::Impl {
    // A target's record: lives while the target has live entries.
    struct Target {
        bool paused = false;
        size_t live = 0;         // entries not unscheduled
        Entry* first = nullptr;  // those entries, linked through Entry::prevOfTarget/nextOfTarget
    };

    std::mutex mutex;
    std::vector<std::function<void()>> pending;
    // Node-based: pointers to the values stay valid until erased.
    std::unordered_map<const void*, Target> targets;
    bool updating = false;
    size_t dead = 0;  // dead entries in entries_
    // Dead entries whose callbacks are still held (until the next settle outside an update).
    std::vector<Entry*> doomed;

    Target* find(const void* target) {
        auto it = targets.find(target);
        return it == targets.end() ? nullptr : &it->second;
    }
    static Entry* findKey(const Target& t, const std::string& key);
    // Marks a live entry dead and takes it out of its target's list; returns the record, which
    // the caller erases once it has no live entries left.
    Target* detach(Entry* e);
};

struct Scheduler::Entry {
    Callback cb;
    void* target = nullptr;
    std::string key;
    double interval = 0;  // seconds; 0: every frame
    double first = 0;     // target time of the first call
    unsigned repeat = 0;
    double elapsed = 0;  // target time since scheduled
    uint64_t fired = 0;
    bool dead = false;
    Impl::Target* state = nullptr;  // while live
    Entry* prevOfTarget = nullptr;
    Entry* nextOfTarget = nullptr;
};

Scheduler::Entry* Scheduler::Impl::findKey(const Target& t, const std::string& key) {
    for (Entry* e = t.first; e; e = e->nextOfTarget)
        if (e->key == key) return e;
    return nullptr;
}

Scheduler::Impl::Target* Scheduler::Impl::detach(Entry* e) {
    Target* t = e->state;
    e->dead = true;
    e->state = nullptr;
    ++dead;
    doomed.push_back(e);
    if (e->prevOfTarget)
        e->prevOfTarget->nextOfTarget = e->nextOfTarget;
    else
        t->first = e->nextOfTarget;
    if (e->nextOfTarget) e->nextOfTarget->prevOfTarget = e->prevOfTarget;
    e->prevOfTarget = e->nextOfTarget = nullptr;
    --t->live;
    return t;
}

Scheduler::Scheduler() : impl_(new Impl) {}

Scheduler::~Scheduler() {
    for (Entry* e : entries_) kill(e);
    impl_->updating = false;
    settle();
    delete impl_;
}

void Scheduler::kill(Entry* e) {
    if (e->dead) return;
    if (impl_->detach(e)->live == 0) impl_->targets.erase(e->target);
}

void Scheduler::settle() {
    if (impl_->updating) return;
    const bool compact = impl_->dead > 0 && impl_->dead * 2 >= entries_.size();
    if (!compact && impl_->doomed.empty()) return;
    // The callbacks still held are taken out first: freeing one may free what it captured (a
    // node), which may call back in here, so they go last, once the containers are consistent.
    Callback one;
    std::vector<Callback> many;
    if (impl_->doomed.size() == 1) {
        one.swap(impl_->doomed[0]->cb);
    } else {
        many.reserve(impl_->doomed.size());
        for (Entry* e : impl_->doomed) many.emplace_back().swap(e->cb);
    }
    impl_->doomed.clear();
    if (compact) {
        // Keeps the order of the live entries. The dead ones hold no callback by now, so freeing
        // them runs nothing of the caller's.
        size_t j = 0;
        for (Entry* e : entries_) {
            if (e->dead)
                delete e;
            else
                entries_[j++] = e;
        }
        entries_.resize(j);
        impl_->dead = 0;
    }
}

void Scheduler::schedule(Callback cb, void* target, float interval, unsigned repeat, float delay, bool paused,
                         const std::string& key) {
    if (!cb) {
        log("Scheduler: schedule of \"%s\" without a callback", key.c_str());
        return;
    }
    Impl::Target& t = impl_->targets[target];
    if (Entry* old = Impl::findKey(t, key)) impl_->detach(old);  // replaced; the record stays
    if (t.live == 0) t.paused = paused;
    ++t.live;

    auto* e = new Entry;
    e->cb = std::move(cb);
    e->target = target;
    e->key = key;
    double i = timing::seconds(interval), d = timing::seconds(delay);
    e->interval = i > 0 && std::isfinite(i) ? i : 0;
    d = d > 0 ? d : 0;
    e->first = d > 0 ? d : e->interval;
    e->repeat = repeat;
    e->state = &t;
    e->nextOfTarget = t.first;
    if (t.first) t.first->prevOfTarget = e;
    t.first = e;
    entries_.push_back(e);
    settle();
}

void Scheduler::scheduleOnce(Callback cb, void* target, float delay, bool paused, const std::string& key) {
    schedule(std::move(cb), target, 0, 0, delay, paused, key);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    Impl::Target* t = impl_->find(target);
    if (!t) return;
    if (Entry* e = Impl::findKey(*t, key)) kill(e);
    settle();
}

void Scheduler::unscheduleAllForTarget(void* target) {
    auto it = impl_->targets.find(target);
    if (it == impl_->targets.end()) return;
    for (Entry* e = it->second.first; e;) {
        Entry* next = e->nextOfTarget;
        impl_->detach(e);
        e = next;
    }
    impl_->targets.erase(it);
    settle();
}

void Scheduler::unscheduleAll() {
    for (Entry* e : entries_)
        if (!e->dead) impl_->detach(e);
    impl_->targets.clear();
    settle();
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
    const Impl::Target* t = impl_->find(target);
    return t && Impl::findKey(*t, key);
}

void Scheduler::pauseTarget(void* target) {
    if (Impl::Target* t = impl_->find(target)) t->paused = true;
}

void Scheduler::resumeTarget(void* target) {
    if (Impl::Target* t = impl_->find(target)) t->paused = false;
}

bool Scheduler::isTargetPaused(const void* target) const {
    const Impl::Target* t = impl_->find(target);
    return t && t->paused;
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
    // Entries scheduled meanwhile are appended past `count`; none is freed before the settle.
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        Entry* e = entries_[i];
        if (e->dead || e->state->paused) continue;
        e->elapsed += dt;
        fire(e, dt);
    }
    impl_->updating = false;
    settle();
}

}  // namespace engine
