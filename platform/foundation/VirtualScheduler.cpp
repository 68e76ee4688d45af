/*
 * A deterministic scheduler for tests: virtual time stands still until advance() moves it, and
 * timers are kept in a map keyed by an increasing id. Posted tasks sit in a mutex-guarded queue so
 * other threads can post, while timers and the clocks are touched only from the driving thread.
 * advance() and runPending() drain the posted queue and block, in real time, while any announced
 * background work is still running. Wall-clock timers keep their date and have their due time
 * worked out again from now(), so jumpWallClock() can make them fall due early.
 */
#include "platform/foundation/VirtualScheduler.h"

#include "platform/foundation/Log.h"

#include <QTimeZone>
#include <algorithm>

namespace zv {

VirtualScheduler::VirtualScheduler(QDateTime wallClockStart) : wallStart_(std::move(wallClockStart)) {}

void VirtualScheduler::post(Task task) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    // Wakes a runPending() that is waiting for a result from background work.
    postedOrDone_.notify_all();
}

void VirtualScheduler::backgroundWorkBegan() {
    std::lock_guard lock(postedMutex_);
    ++backgroundWork_;
}

void VirtualScheduler::backgroundWorkEnded() {
    {
        std::lock_guard lock(postedMutex_);
        --backgroundWork_;
    }
    // When the count reaches zero, a waiting runPending() may return.
    postedOrDone_.notify_all();
}

TimerId VirtualScheduler::after(std::chrono::milliseconds delay, Task task) {
    const TimerId id = nextId_++;
    // A negative delay is clamped to zero, so the timer is due at the current instant.
    timers_[id] = Timer{now_ + std::max(delay, std::chrono::milliseconds(0)), {}, {}, std::move(task)};
    return id;
}

TimerId VirtualScheduler::every(std::chrono::milliseconds interval, Task task) {
    // At least 1 ms, so a repeating timer cannot stay due at one instant and stall advance().
    const auto step = std::max(interval, std::chrono::milliseconds(1));
    const TimerId id = nextId_++;
    timers_[id] = Timer{now_ + step, step, {}, std::move(task)};
    return id;
}

TimerId VirtualScheduler::at(const QDateTime& date, Task task) {
    const TimerId id = nextId_++;
    // An invalid date fires at once. The date is kept so that a later wall-clock jump moves the
    // due time.
    const QDateTime when = date.isValid() ? date : now();
    timers_[id] = Timer{now_ + std::chrono::milliseconds(std::max<qint64>(0, now().msecsTo(when))), {}, when,
                        std::move(task)};
    return id;
}

void VirtualScheduler::cancel(TimerId id) { timers_.erase(id); }

bool VirtualScheduler::isArmed(TimerId id) const { return timers_.count(id) != 0; }

std::size_t VirtualScheduler::armedTimerCount() const { return timers_.size(); }

QDateTime VirtualScheduler::now() const { return wallStart_.addMSecs((now_ + wallOffset_).count()); }

std::chrono::milliseconds VirtualScheduler::monotonic() const { return now_; }

void VirtualScheduler::setStepObserver(std::function<void(std::chrono::milliseconds)> observer) {
    stepObserver_ = std::move(observer);
}

bool VirtualScheduler::runOnePosted() {
    // The task runs outside the lock, so it may post further tasks.
    Task task;
    {
        std::lock_guard lock(postedMutex_);
        if (posted_.empty())
            return false;
        task = std::move(posted_.front());
        posted_.pop_front();
    }
    task();
    return true;
}

void VirtualScheduler::runPending() {
    // A write on a loaded machine takes seconds; one that takes this long is stuck.
    constexpr auto kLongestBackgroundWork = std::chrono::seconds(60);
    for (;;) {
        while (runOnePosted()) {
        }
        std::unique_lock lock(postedMutex_);
        if (backgroundWork_ == 0 && posted_.empty())
            return;
        // Wakes when a task is posted or all background work has ended. Anything still running
        // after 60 s is fatal.
        if (!postedOrDone_.wait_for(lock, kLongestBackgroundWork,
                                    [this] { return !posted_.empty() || backgroundWork_ == 0; }))
            fatal(QStringLiteral("background work did not finish within %1 s")
                      .arg(std::chrono::seconds(kLongestBackgroundWork).count()));
    }
}

std::optional<std::chrono::milliseconds> VirtualScheduler::nextDue() const {
    std::optional<std::chrono::milliseconds> best;
    for (const auto& [id, timer] : timers_) {
        auto due = timer.due;
        if (timer.date.isValid()) // wall-clock timers follow the wall clock, which may have jumped
            due = now_ + std::chrono::milliseconds(std::max<qint64>(0, now().msecsTo(timer.date)));
        if (!best || due < *best)
            best = due;
    }
    return best;
}

// Runs at most one timer. The map iterates in id order and only a strictly earlier due time
// replaces the choice, so a tie goes to the timer armed first.
bool VirtualScheduler::runOneDueTimer() {
    // The earliest due timer; among equal due times the one armed first.
    auto chosen = timers_.end();
    std::chrono::milliseconds chosenDue{};
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        auto due = it->second.date.isValid()
                       ? now_ + std::chrono::milliseconds(std::max<qint64>(0, now().msecsTo(it->second.date)))
                       : it->second.due;
        if (due <= now_ && (chosen == timers_.end() || due < chosenDue)) {
            chosen = it;
            chosenDue = due;
        }
    }
    if (chosen == timers_.end())
        return false;
    if (chosen->second.interval.count() > 0) {
        // The next due time is set and the task copied before it runs, so the task may cancel its
        // own timer without destroying the callable that is running.
        chosen->second.due = now_ + chosen->second.interval;
        Task task = chosen->second.task;
        task();
    } else {
        // A one-shot timer is erased before its task runs, so the task may arm new timers freely.
        Task task = std::move(chosen->second.task);
        timers_.erase(chosen);
        task();
    }
    return true;
}

void VirtualScheduler::advance(std::chrono::milliseconds duration) {
    const auto end = now_ + std::max(duration, std::chrono::milliseconds(0));
    for (;;) {
        runPending();
        while (runOneDueTimer())
            runPending();
        if (stepObserver_) {
            stepObserver_(now_);
            runPending();
            auto due = nextDue();
            // The observer armed something due now, so it runs before time moves.
            if (due && *due <= now_)
                continue;
        }
        if (now_ >= end)
            break;
        auto next = nextDue();
        // Example: with now 0, end 100 and one timer at 40, time steps to 40, the timer runs, then
        // time steps to 100. With an observer the steps are 16, 32, 40, 56 and so on.
        auto step = next && *next > now_ ? std::min(*next, end) : end;
        if (stepObserver_) // animation frames no coarser than 16 ms
            step = std::min(step, now_ + std::chrono::milliseconds(16));
        now_ = step;
    }
}

void VirtualScheduler::jumpWallClock(std::chrono::milliseconds duration) { wallOffset_ += duration; }

} // namespace zv
