#pragma once

#include "platform/foundation/Scheduler.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <unordered_map>

namespace zv {

// The scheduler of the running application: the Qt event loop of the main
// thread. Timers are precise QTimers; wall-clock timers wake at most every
// kWallClockRecheck to notice that the machine slept.
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kWallClockRecheck{30'000};

    explicit QtScheduler(std::unique_ptr<Clock> clock = std::make_unique<SystemClock>());
    ~QtScheduler() override;

    void post(Task task) override;
    TimerId after(std::chrono::milliseconds delay, Task task) override;
    TimerId every(std::chrono::milliseconds interval, Task task) override;
    TimerId at(const QDateTime& date, Task task) override;
    void cancel(TimerId id) override;
    bool isArmed(TimerId id) const override;
    const Clock& clock() const override { return *clock_; }

private:
    struct Entry {
        std::unique_ptr<QTimer> timer;
        Task task;
        bool repeating = false;
        QDateTime date; // wall-clock timers only
    };
    TimerId arm(std::chrono::milliseconds delay, Task task, bool repeating, QDateTime date);
    void fire(TimerId id);
    void armWallClockStep(Entry& entry);

    std::unique_ptr<Clock> clock_;
    std::unordered_map<TimerId, Entry> timers_;
    TimerId nextId_ = 1;
};

} // namespace zv
