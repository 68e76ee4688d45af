/*
 * Core holds all the state that the main thread and the writer thread share. It is owned through a
 * shared_ptr, so a delivery already posted to the scheduler finds it through a weak_ptr and does
 * nothing once the writer is gone. submit() queues a job and starts a thread if none is alive.
 * work() runs the jobs one at a time and queues each completion, with at most one pending
 * deliver() posted, tracked by deliveryPosted. deliver() runs every queued completion in order on
 * the main thread. Each submit() calls backgroundWorkBegan(), and the worker calls
 * backgroundWorkEnded() after it has run that job.
 */
#include "platform/foundation/OrderedWriter.h"

#include "platform/foundation/Scheduler.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace zv {

struct OrderedWriter::Core : std::enable_shared_from_this<Core> {
    Core(Scheduler& s, std::chrono::milliseconds life) : scheduler(s), idleLife(life) {}

    void work();
    // Runs the completions that are ready, in order; main thread.
    void deliver();

    Scheduler& scheduler;
    const std::chrono::milliseconds idleLife;
    mutable std::mutex mutex;
    std::condition_variable jobArrived; // for the thread
    std::condition_variable jobDone;    // for waitUntilIdle
    // Guarded by mutex.
    std::deque<Job> jobs;
    std::deque<Completion> completions;
    bool running = false;
    bool threadAlive = false;
    bool stopping = false;
    bool deliveryPosted = false;
    // Main thread only.
    std::thread thread;
};

void OrderedWriter::Core::work() {
    pthread_setname_np(pthread_self(), "zv-writer");
    std::unique_lock lock(mutex);
    for (;;) {
        // The thread ends when idleLife passes with no job, or when stopping is set and the queue
        // is empty. While jobs remain it keeps running them, even when stopping is set, so the
        // destructor's join waits for all of them. threadAlive is cleared under the lock, so the
        // next submit() knows it must start a new thread.
        if (!jobArrived.wait_for(lock, idleLife, [this] { return !jobs.empty() || stopping; }) ||
            (jobs.empty() && stopping)) {
            threadAlive = false;
            return;
        }
        Job job = std::move(jobs.front());
        jobs.pop_front();
        running = true;
        lock.unlock();
        Completion completion = job();
        // Releases the job and everything it captured on this thread, before the lock is taken
        // again.
        job = nullptr;
        lock.lock();
        running = false;
        completions.push_back(std::move(completion));
        // Only a completion that finds no delivery pending posts one. deliver() clears the flag
        // under the lock once the queue is empty, so any completion pushed after that posts again.
        const bool post = !std::exchange(deliveryPosted, true);
        jobDone.notify_all();
        lock.unlock();
        if (post) {
            std::weak_ptr<Core> weak = weak_from_this();
            scheduler.post([weak] {
                if (auto core = weak.lock())
                    core->deliver();
            });
        }
        // After the post: a virtual scheduler finds the completion queued.
        scheduler.backgroundWorkEnded();
        lock.lock();
    }
}

void OrderedWriter::Core::deliver() {
    for (;;) {
        Completion completion;
        {
            std::lock_guard lock(mutex);
            if (completions.empty()) {
                deliveryPosted = false;
                return;
            }
            completion = std::move(completions.front());
            completions.pop_front();
        }
        if (completion)
            completion();
    }
}

OrderedWriter::OrderedWriter(Scheduler& scheduler, std::chrono::milliseconds idleLife)
    : core_(std::make_shared<Core>(scheduler, idleLife)) {}

// Once core_ is released, deliveries already posted fail to lock their weak_ptr, so the
// completions still queued never run.
OrderedWriter::~OrderedWriter() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    core_->jobArrived.notify_all();
    if (core_->thread.joinable())
        core_->thread.join();
}

void OrderedWriter::submit(Job job) {
    Core& core = *core_;
    core.scheduler.backgroundWorkBegan();
    bool start = false;
    {
        std::lock_guard lock(core.mutex);
        core.jobs.push_back(std::move(job));
        start = !std::exchange(core.threadAlive, true);
    }
    if (!start) {
        core.jobArrived.notify_one();
        return;
    }
    // The thread that ended for want of work has returned, or is returning.
    if (core.thread.joinable())
        core.thread.join();
    // The thread captures Core by reference, and the destructor joins it before core_ is released.
    core.thread = std::thread([&core] { core.work(); });
}

bool OrderedWriter::waitUntilIdle(std::chrono::steady_clock::time_point deadline) {
    Core& core = *core_;
    for (;;) {
        // Completions run here on the calling thread, because a delivery posted to the main thread
        // cannot run while this blocks. Jobs they submit show up in the idle check below.
        core.deliver();
        std::unique_lock lock(core.mutex);
        if (core.jobs.empty() && !core.running && core.completions.empty())
            return true;
        // Each finished job pushes a completion, even an empty one, so this wakes once per job. It
        // returns false only when the deadline comes first.
        if (!core.jobDone.wait_until(lock, deadline, [&core] { return !core.completions.empty(); }))
            return false;
    }
}

bool OrderedWriter::isIdle() const {
    std::lock_guard lock(core_->mutex);
    return core_->jobs.empty() && !core_->running && core_->completions.empty();
}

} // namespace zv
