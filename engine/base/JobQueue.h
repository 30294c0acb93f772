#pragma once
// The engine's one background thread for work that keeps the main thread free: the picture
// decodes of the texture cache and the armature exports read ahead. Jobs run one at a time in the
// order they were posted, so two kinds of read-ahead never compete for the cores and for memory at
// once (a picture's pixels and an export's parse tree are the largest transient allocations the
// game makes).
//
// Every job has an owner (any address, usually the object that posted it): an owner can take back
// its jobs not yet started and wait for the one running, so it can be destroyed safely, and can
// move its waiting jobs to the front when the main thread needs their result now.
//
// Main thread or any thread; jobs must not post, take back or wait on jobs themselves. The thread
// starts with the first job and lives as long as the process (never joined: at exit no job of a
// live owner is left, each owner takes its jobs back when it goes). Not for builds without
// threads (the browser build without pthreads runs its decodes inline).
#include <cstddef>
#include <functional>

namespace engine {

class JobQueue {
public:
    static JobQueue& shared();

    using Job = std::function<void()>;
    // Queues `job` after every job posted before it. Throws std::system_error when the thread
    // cannot be started (nothing is queued then).
    void post(const void* owner, Job job);
    // Moves the owner's queued jobs (in their order) ahead of every other queued job.
    void hurry(const void* owner);
    // Drops the owner's queued jobs and waits for its running one, if any. Returns how many
    // queued jobs were dropped (not run).
    size_t takeBack(const void* owner);
    // Waits until none of the owner's jobs is queued or running.
    void wait(const void* owner);

    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

private:
    JobQueue();
    struct Impl;
    Impl* impl_;
};

}  // namespace engine
