#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zv {

class Scheduler;

// Writes files away from the main thread: the jobs handed over run one after
// another, in the order they came, on a thread of its own, and each job's
// completion runs on the main thread through Scheduler::post, in the same
// order. So a later write of a file never overtakes an earlier one, and the
// main thread never waits on a disk: handing a job over takes a lock that the
// thread holds only to take the next job, never while a job runs.
//
// The thread starts with the first job and ends after idleLife without one,
// so an idle application keeps no thread for it. Only a quit (or a test)
// waits for the writes, with a bound: waitUntilIdle().
class OrderedWriter {
public:
    using Completion = std::function<void()>;
    // Runs on the writer's thread; returns what to run on the main thread.
    using Job = std::function<Completion()>;

    explicit OrderedWriter(Scheduler& scheduler, std::chrono::milliseconds idleLife = std::chrono::seconds(2));
    // Runs every job still handed over, then ends the thread; their
    // completions are dropped. The scheduler must outlive this.
    ~OrderedWriter();
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    // Main thread.
    void submit(Job job);
    // Main thread: waits until every job handed over has run and its
    // completion has run (here, at once, in order), jobs handed over by those
    // completions included, up to the deadline. False when the deadline came
    // first.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);
    // Nothing queued, running or waiting to complete.
    bool isIdle() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace zv
