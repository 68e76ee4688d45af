#include "platform/foundation/QtScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

namespace zv {

QtScheduler::QtScheduler(std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {}

QtScheduler::~QtScheduler() = default;

void QtScheduler::post(Task task) {
    // Queued to the application object, which lives on the main thread; safe
    // from any thread.
    QObject* target = QCoreApplication::instance() ? static_cast<QObject*>(QCoreApplication::instance()) : this;
    QMetaObject::invokeMethod(target, std::move(task), Qt::QueuedConnection);
}

TimerId QtScheduler::after(std::chrono::milliseconds delay, Task task) {
    return arm(delay, std::move(task), false, {});
}

TimerId QtScheduler::every(std::chrono::milliseconds interval, Task task) {
    return arm(std::max(interval, std::chrono::milliseconds(1)), std::move(task), true, {});
}

TimerId QtScheduler::at(const QDateTime& date, Task task) {
    return arm({}, std::move(task), false, date.isValid() ? date : clock_->now());
}

TimerId QtScheduler::arm(std::chrono::milliseconds delay, Task task, bool repeating, QDateTime date) {
    const TimerId id = nextId_++;
    Entry entry;
    entry.timer = std::make_unique<QTimer>();
    entry.timer->setTimerType(Qt::PreciseTimer);
    entry.timer->setSingleShot(!repeating);
    entry.task = std::move(task);
    entry.repeating = repeating;
    entry.date = date;
    QObject::connect(entry.timer.get(), &QTimer::timeout, this, [this, id] { fire(id); });
    auto& stored = timers_.emplace(id, std::move(entry)).first->second;
    if (stored.date.isValid())
        armWallClockStep(stored);
    else
        stored.timer->start(std::max(delay, std::chrono::milliseconds(0)));
    return id;
}

void QtScheduler::armWallClockStep(Entry& entry) {
    const qint64 remaining = std::max<qint64>(0, clock_->now().msecsTo(entry.date));
    // QTimer runs on the monotonic clock, which stands still during suspend;
    // waking in steps re-reads the wall clock.
    entry.timer->start(std::chrono::milliseconds(std::min<qint64>(remaining, kWallClockRecheck.count())));
}

void QtScheduler::fire(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    Entry& entry = it->second;
    if (entry.date.isValid() && clock_->now() < entry.date) {
        armWallClockStep(entry);
        return;
    }
    if (entry.repeating) {
        Task task = entry.task; // the task may cancel its own timer
        task();
        return;
    }
    Task task = std::move(entry.task);
    cancel(id);
    task();
}

void QtScheduler::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    // The timer may be the one whose timeout is being delivered right now.
    it->second.timer->stop();
    it->second.timer.release()->deleteLater();
    timers_.erase(it);
}

bool QtScheduler::isArmed(TimerId id) const { return timers_.count(id) != 0; }

} // namespace zv
