#include "engine/base/JobQueue.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

namespace engine {

struct JobQueue::Impl {
    struct Entry {
        const void* owner;
        Job job;
    };
    std::mutex mutex;
    std::condition_variable posted;    // the thread: a job was queued
    std::condition_variable finished;  // waiters: a job ended
    std::deque<Entry> queue;
    const void* running = nullptr;  // the owner of the job running, or null
    bool started = false;

    void run() {
        // Read-ahead gives way to the frame: where the cores are fewer than the runnable threads
        // (a phone's few big cores, a busy machine), the main thread's frame runs first and the
        // background jobs take the time left. A job the main thread waits for still runs at once,
        // the main thread being idle then. (Not being able to lower it changes nothing else.)
        SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW);
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            posted.wait(lock, [this] { return !queue.empty(); });
            Entry e = std::move(queue.front());
            queue.pop_front();
            running = e.owner;
            lock.unlock();
            e.job();
            e.job = nullptr;  // what it holds goes before the waiters are told
            lock.lock();
            running = nullptr;
            finished.notify_all();
        }
    }
    bool owns(const void* owner) const {
        return running == owner ||
               std::any_of(queue.begin(), queue.end(), [&](const Entry& e) { return e.owner == owner; });
    }
};

JobQueue& JobQueue::shared() {
    // Never destroyed: its thread may still wait for jobs while the process exits.
    static JobQueue* queue = new JobQueue();
    return *queue;
}

JobQueue::JobQueue() : impl_(new Impl) {}

void JobQueue::post(const void* owner, Job job) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->started) {
        std::thread([impl = impl_] { impl->run(); }).detach();  // std::system_error when none can be had
        impl_->started = true;
    }
    impl_->queue.push_back({owner, std::move(job)});
    impl_->posted.notify_one();
}

void JobQueue::hurry(const void* owner) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::stable_partition(impl_->queue.begin(), impl_->queue.end(),
                          [&](const Impl::Entry& e) { return e.owner == owner; });
}

size_t JobQueue::takeBack(const void* owner) {
    std::deque<Impl::Entry> dropped;  // freed after the lock is let go
    std::unique_lock<std::mutex> lock(impl_->mutex);
    auto& q = impl_->queue;
    auto keep = std::stable_partition(q.begin(), q.end(), [&](const Impl::Entry& e) { return e.owner != owner; });
    std::move(keep, q.end(), std::back_inserter(dropped));
    q.erase(keep, q.end());
    impl_->finished.wait(lock, [&] { return impl_->running != owner; });
    lock.unlock();
    return dropped.size();
}

void JobQueue::wait(const void* owner) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->finished.wait(lock, [&] { return !impl_->owns(owner); });
}

}  // namespace engine
