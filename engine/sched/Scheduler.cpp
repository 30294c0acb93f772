#include "engine/sched/Scheduler.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "engine/base/CloseHoles.h"
#include "engine/base/Log.h"
#include "engine/base/SmallPool.h"
#include "engine/sched/Timing.h"

namespace engine {

namespace {

// Calls of one callback in one frame at most; a longer catch-up (a stalled clock) skips the rest
// of its due times instead of spinning.
constexpr uint64_t kMaxCatchUp = 100000;

}  // namespace

struct Scheduler::Impl {
    static constexpr uint32_t kNoPlace = Handle::kNone;
    // A target's record: lives while the target has live entries. Records lie in one array, in
    // the order made; a free place is reused by the next new target.
    struct Record {
        Handle* handle = nullptr;  // the target's; null while the place is free
        Entry* first = nullptr;    // its live entries, linked through Entry::prevOfTarget/nextOfTarget
        const void* address = nullptr;
        uint32_t live = 0;  // entries not unscheduled; while the place is free, the next free place
        bool paused = false;
        bool byAddress = false;  // named by its address: its handle is the one in `byAddress`
    };

    std::mutex mutex;
    std::vector<std::function<void()>> pending;
    std::vector<Record> records;
    uint32_t freePlace = kNoPlace;  // the first free place (the others linked through Record::live)
    size_t used = 0;                // records in use
    // The handles of the targets named by address. Node-based: a handle keeps its address until
    // erased, with its record.
    std::unordered_map<const void*, Handle> byAddress;
    bool updating = false;
    // The scheduler is going: the owners' handles are left as they are (their owners may be gone
    // already; a handle of a scheduler that has gone counts as empty).
    bool closing = false;
    // Every live entry in the order of scheduling. An entry that dies leaves a null in its place
    // (an update skips it without reading the entry); the places are closed once the nulls are half
    // of the list, outside updates. An entry's slot is its index here plus `base`: closing the
    // nulls at the front raises the base, so the entries behind them keep their slots (unscheduling
    // from the front, as a teardown in order does, never writes to the entries that stay).
    std::vector<Entry*> order;
    size_t base = 0;
    size_t dead = 0;  // nulls in `order`
    // Dead entries, freed with their callbacks at the next settle outside an update.
    std::vector<Entry*> doomed;
    // Closes the nulls in `order`, keeping the order of the rest.
    void compact();

    // The handle's record, or null. A handle's place is checked against the record's own handle,
    // so one left over from another scheduler (or from this one's records before a restart) is
    // never taken for another target's.
    Record* find(const Handle& h) {
        const uint32_t p = h.place_;
        return p < records.size() && records[p].handle == &h ? &records[p] : nullptr;
    }
    // A new record for the handle; returns its place.
    uint32_t open(Handle& h, bool named) {
        uint32_t p;
        if (freePlace != kNoPlace) {
            p = freePlace;
            freePlace = records[p].live;
        } else {
            p = uint32_t(records.size());
            records.emplace_back();
        }
        Record& r = records[p];
        r = Record{};
        r.handle = &h;
        r.byAddress = named;
        h.place_ = p;
        ++used;
        return p;
    }
    // Frees the record at p, whose last live entry has gone, and empties its handle. Once no record
    // is left the array starts over, so the next scene's records lie in the order they are made.
    void close(uint32_t p) {
        Record& r = records[p];
        Handle* h = r.handle;
        const bool named = r.byAddress;
        const void* address = r.address;
        r = Record{};
        if (--used == 0) {
            records.clear();
            freePlace = kNoPlace;
        } else {
            r.live = freePlace;
            freePlace = p;
        }
        if (named)
            byAddress.erase(address);  // the handle with it
        else if (!closing)
            h->place_ = kNoPlace;
    }
    static Entry* findKey(const Record& r, const std::string& key);
    // Marks a live entry dead and takes it out of its target's list; returns the record's place,
    // which the caller closes once it has no live entries left.
    uint32_t detach(Entry* e);
};

// From the small-object pool, like the nodes they usually belong to: made in order, freed with a push.
struct Scheduler::Entry : small_pool::Pooled {
    Callback cb;
    std::string key;
    double interval = 0;  // seconds; 0: every frame
    double first = 0;     // target time of the first call
    unsigned repeat = 0;
    uint32_t record = 0;  // the target's record (while live)
    size_t slot = 0;      // its place in `order` (while live)
    double elapsed = 0;   // target time since scheduled
    uint64_t fired = 0;
    bool dead = false;
    Entry* prevOfTarget = nullptr;
    Entry* nextOfTarget = nullptr;
};

Scheduler::Entry* Scheduler::Impl::findKey(const Record& r, const std::string& key) {
    for (Entry* e = r.first; e; e = e->nextOfTarget)
        if (e->key == key) return e;
    return nullptr;
}

uint32_t Scheduler::Impl::detach(Entry* e) {
    const uint32_t p = e->record;
    Record& r = records[p];
    e->dead = true;
    order[e->slot - base] = nullptr;
    ++dead;
    doomed.push_back(e);
    if (e->prevOfTarget)
        e->prevOfTarget->nextOfTarget = e->nextOfTarget;
    else
        r.first = e->nextOfTarget;
    if (e->nextOfTarget) e->nextOfTarget->prevOfTarget = e->prevOfTarget;
    e->prevOfTarget = e->nextOfTarget = nullptr;
    --r.live;
    return p;
}

void Scheduler::Impl::compact() {
    base += closeHoles(order, [this](Entry* e, size_t k) { e->slot = k + base; });
    dead = 0;
}

Scheduler::Scheduler() : impl_(new Impl) {}

Scheduler::~Scheduler() {
    impl_->closing = true;
    for (Entry* e : impl_->order)
        if (e) kill(e);
    impl_->updating = false;
    settle();
    delete impl_;
}

void Scheduler::kill(Entry* e) {
    if (e->dead) return;
    const uint32_t p = impl_->detach(e);
    if (impl_->records[p].live == 0) impl_->close(p);
}

void Scheduler::settle() {
    if (impl_->updating) return;
    const bool compact = impl_->dead > 0 && impl_->dead * 2 >= impl_->order.size();
    if (!compact && impl_->doomed.empty()) return;
    // The dead entries go now; their callbacks are taken out first and go last: freeing one may
    // free what it captured (a node), which may call back in here, so only once the containers
    // are consistent. (A teardown frees each entry just after unscheduling it, while it is still
    // in the caches.)
    Callback one;
    std::vector<Callback> many;
    if (impl_->doomed.size() == 1) {
        one.swap(impl_->doomed[0]->cb);
        delete impl_->doomed[0];
    } else {
        many.reserve(impl_->doomed.size());
        for (Entry* e : impl_->doomed) {
            many.emplace_back().swap(e->cb);
            delete e;
        }
    }
    impl_->doomed.clear();
    if (compact) impl_->compact();
}

void Scheduler::add(Callback&& cb, Handle& target, bool byAddress, const void* address, float interval, unsigned repeat,
                    float delay, bool paused, const std::string& key) {
    Impl::Record* r = impl_->find(target);
    if (!r) {
        r = &impl_->records[impl_->open(target, byAddress)];
        r->address = address;
    }
    const uint32_t place = target.place_;
    if (Entry* old = Impl::findKey(*r, key)) impl_->detach(old);  // replaced; the record stays
    if (r->live == 0) r->paused = paused;
    ++r->live;

    auto* e = new Entry;
    e->cb = std::move(cb);
    e->key = key;
    double i = timing::seconds(interval), d = timing::seconds(delay);
    e->interval = i > 0 && std::isfinite(i) ? i : 0;
    d = d > 0 ? d : 0;
    e->first = d > 0 ? d : e->interval;
    e->repeat = repeat;
    e->record = place;
    e->nextOfTarget = r->first;
    if (r->first) r->first->prevOfTarget = e;
    r->first = e;
    e->slot = impl_->order.size() + impl_->base;
    impl_->order.push_back(e);
    settle();
}

void Scheduler::schedule(Callback cb, void* target, float interval, unsigned repeat, float delay, bool paused,
                         const std::string& key) {
    if (!cb) {
        log("Scheduler: schedule of \"%s\" without a callback", key.c_str());
        return;
    }
    add(std::move(cb), impl_->byAddress[target], true, target, interval, repeat, delay, paused, key);
}

void Scheduler::schedule(Callback cb, Handle& target, float interval, unsigned repeat, float delay, bool paused,
                         const std::string& key) {
    if (!cb) {
        log("Scheduler: schedule of \"%s\" without a callback", key.c_str());
        return;
    }
    add(std::move(cb), target, false, nullptr, interval, repeat, delay, paused, key);
}

void Scheduler::scheduleOnce(Callback cb, void* target, float delay, bool paused, const std::string& key) {
    schedule(std::move(cb), target, 0, 0, delay, paused, key);
}

void Scheduler::scheduleOnce(Callback cb, Handle& target, float delay, bool paused, const std::string& key) {
    schedule(std::move(cb), target, 0, 0, delay, paused, key);
}

void Scheduler::unschedule(const std::string& key, Handle& target) {
    Impl::Record* r = impl_->find(target);
    if (!r) return;
    if (Entry* e = Impl::findKey(*r, key)) kill(e);
    settle();
}

void Scheduler::dropTarget(Handle& target) {
    Impl::Record* r = impl_->find(target);
    if (!r) return;
    const uint32_t place = target.place_;
    for (Entry* e = r->first; e;) {
        Entry* next = e->nextOfTarget;
        impl_->detach(e);
        e = next;
    }
    impl_->close(place);
    settle();
}

bool Scheduler::isScheduled(const std::string& key, const Handle& target) const {
    const Impl::Record* r = impl_->find(target);
    return r && Impl::findKey(*r, key);
}

void Scheduler::setPaused(Handle& target, bool paused) {
    if (Impl::Record* r = impl_->find(target)) r->paused = paused;
}

bool Scheduler::isTargetPaused(const Handle& target) const {
    const Impl::Record* r = impl_->find(target);
    return r && r->paused;
}

// By address: the target's handle is looked up first.

void Scheduler::unschedule(const std::string& key, void* target) {
    auto it = impl_->byAddress.find(target);
    if (it != impl_->byAddress.end()) unschedule(key, it->second);
}

void Scheduler::unscheduleAllForTarget(void* target) {
    auto it = impl_->byAddress.find(target);
    if (it != impl_->byAddress.end()) unscheduleAllForTarget(it->second);
}

void Scheduler::unscheduleAll() {
    for (Entry* e : impl_->order)
        if (e) kill(e);
    settle();
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
    auto it = impl_->byAddress.find(target);
    return it != impl_->byAddress.end() && isScheduled(key, it->second);
}

void Scheduler::pauseTarget(void* target) {
    auto it = impl_->byAddress.find(target);
    if (it != impl_->byAddress.end()) pauseTarget(it->second);
}

void Scheduler::resumeTarget(void* target) {
    auto it = impl_->byAddress.find(target);
    if (it != impl_->byAddress.end()) resumeTarget(it->second);
}

bool Scheduler::isTargetPaused(const void* target) const {
    auto it = impl_->byAddress.find(target);
    return it != impl_->byAddress.end() && isTargetPaused(it->second);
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
    while (!e->dead && !impl_->records[e->record].paused) {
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
    const size_t count = impl_->order.size();
    for (size_t i = 0; i < count; ++i) {
        Entry* e = impl_->order[i];
        if (!e || impl_->records[e->record].paused) continue;  // dead, or its target paused
        e->elapsed += dt;
        fire(e, dt);
    }
    impl_->updating = false;
    settle();
}

}  // namespace engine
