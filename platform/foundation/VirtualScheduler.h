#pragma once

#include "platform/foundation/Scheduler.h"

#include <QDateTime>
#include <QTimeZone>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace zv {

// Virtual time for tests and measurements: nothing happens until advance() is
// called, and then every due task runs in order of its due time (tasks posted
// to the main queue run before timers due at the same instant). post() may be
// called from any thread. Background work announced to it (a file write on
// the writer's thread) takes no virtual time: runPending() and advance() wait
// for it, in real time, before they go on.
class VirtualScheduler final : public Scheduler, private Clock {
public:
    explicit VirtualScheduler(QDateTime wallClockStart = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));

    void post(Task task) override;
    TimerId after(std::chrono::milliseconds delay, Task task) override;
    TimerId every(std::chrono::milliseconds interval, Task task) override;
    TimerId at(const QDateTime& date, Task task) override;
    void cancel(TimerId id) override;
    bool isArmed(TimerId id) const override;
    const Clock& clock() const override { return *this; }
    void backgroundWorkBegan() override;
    void backgroundWorkEnded() override;

    // Runs what is due now, then moves time forward by the duration, running
    // everything that falls due on the way, each at its own instant.
    void advance(std::chrono::milliseconds duration);
    // Runs the posted tasks (and the tasks they post) without moving time,
    // waiting for background work under way to post its result.
    void runPending();
    // Moves the wall clock alone, as a suspend of the machine does.
    void jumpWallClock(std::chrono::milliseconds duration);
    // Called after each step of advance(), with the new monotonic time; the
    // animation driver of the tests hangs here.
    void setStepObserver(std::function<void(std::chrono::milliseconds)> observer);

    QDateTime now() const override;
    std::chrono::milliseconds monotonic() const override;
    std::size_t armedTimerCount() const;

private:
    struct Timer {
        std::chrono::milliseconds due{};
        std::chrono::milliseconds interval{}; // repeating when non-zero
        QDateTime date;                       // wall-clock timers
        Task task;
    };
    bool runOnePosted();
    bool runOneDueTimer();
    std::optional<std::chrono::milliseconds> nextDue() const;

    mutable std::mutex postedMutex_;
    std::condition_variable postedOrDone_;
    std::deque<Task> posted_;
    int backgroundWork_ = 0; // guarded by postedMutex_
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
    std::chrono::milliseconds now_{0};
    std::chrono::milliseconds wallOffset_{0};
    QDateTime wallStart_;
    std::function<void(std::chrono::milliseconds)> stepObserver_;
};

} // namespace zv
