#pragma once

#include "platform/foundation/Clock.h"

#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <functional>

namespace zv {

using TimerId = std::uint64_t;

// The main queue and its timers. post() may be called from any thread; every
// other operation belongs to the main thread, and every task runs there.
class Scheduler {
public:
    using Task = std::function<void()>;
    virtual ~Scheduler() = default;

    // Runs the task on the main thread after the current event has been handled.
    virtual void post(Task task) = 0;
    // Runs the task once, no earlier than the delay from now.
    virtual TimerId after(std::chrono::milliseconds delay, Task task) = 0;
    // Runs the task every interval until cancelled.
    virtual TimerId every(std::chrono::milliseconds interval, Task task) = 0;
    // Runs the task once the wall clock has reached the date. Never fires early,
    // and keeps its date across a suspend of the machine.
    virtual TimerId at(const QDateTime& date, Task task) = 0;
    virtual void cancel(TimerId id) = 0;
    virtual bool isArmed(TimerId id) const = 0;

    virtual const Clock& clock() const = 0;

    // Work on another thread that posts its result here (a file write):
    // began on the main thread, ended on that thread after its post. The
    // real scheduler needs nothing of it; a virtual one lets no time pass and
    // runs no further task while such work is under way, so that in virtual
    // time the disk answers at once and a test sees the same order every run.
    virtual void backgroundWorkBegan() {}
    virtual void backgroundWorkEnded() {}
};

} // namespace zv
