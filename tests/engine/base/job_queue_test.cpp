#include "engine/base/JobQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

using engine::JobQueue;

namespace {

// A job that holds the queue's thread until released, so that the jobs posted after it stay
// queued while a test looks at them.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
    void hold() {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

struct Log {
    std::mutex m;
    std::string order;
    void add(char c) {
        std::lock_guard<std::mutex> lock(m);
        order += c;
    }
    std::string get() {
        std::lock_guard<std::mutex> lock(m);
        return order;
    }
};

TEST(JobQueueTest, JobsRunInOrderAndHurriedOnesGoFirst) {
    JobQueue& q = JobQueue::shared();
    Gate gate;
    Log log;
    int a = 0, b = 0;
    q.post(&gate, [&] { gate.hold(); });
    gate.waitEntered();
    q.post(&a, [&] { log.add('1'); });
    q.post(&b, [&] { log.add('2'); });
    q.post(&a, [&] { log.add('3'); });
    q.post(&b, [&] { log.add('4'); });
    q.hurry(&b);
    gate.release();
    q.wait(&a);
    q.wait(&b);
    EXPECT_EQ(log.get(), "2413");
}

TEST(JobQueueTest, TakingBackDropsQueuedJobsAndWaitsForTheRunningOne) {
    JobQueue& q = JobQueue::shared();
    Gate gate;
    int owner = 0, other = 0;
    std::atomic<bool> runningDone{false};
    std::atomic<int> ran{0};
    q.post(&owner, [&] {
        gate.hold();
        runningDone = true;
    });
    gate.waitEntered();
    q.post(&owner, [&] { ++ran; });
    q.post(&other, [&] { ran += 10; });
    q.post(&owner, [&] { ++ran; });
    std::atomic<bool> back{false};
    size_t dropped = 0;
    std::thread taker([&] {
        dropped = q.takeBack(&owner);
        back = true;
    });
    // takeBack waits for the job running: it cannot return before the gate opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(back.load());
    gate.release();
    taker.join();
    EXPECT_TRUE(runningDone.load());
    EXPECT_EQ(dropped, 2u);
    q.wait(&other);
    EXPECT_EQ(ran.load(), 10);          // only the other owner's job ran
    EXPECT_EQ(q.takeBack(&owner), 0u);  // nothing left: returns at once
}

}  // namespace
