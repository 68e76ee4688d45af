#pragma once

#include "platform/foundation/Scheduler.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace zv {

struct Environment;

// A switch's pending automatic turn-off at a wall-clock date. The date is kept
// under a user-defaults key as seconds since 1 January 2001 UTC (0 when none
// is pending), so that the next switch instance or the next run finds it.
// Destroying the timer cancels it and leaves the stored date in place. One
// timer per key is armed at a time: arming one cancels another's armed for
// the same key (the old switch of a panel reload), so a turn-off never
// happens twice.
class TurnOffTimer {
public:
    TurnOffTimer(Environment& env, QString dateKey);
    ~TurnOffTimer();
    TurnOffTimer(const TurnOffTimer&) = delete;
    TurnOffTimer& operator=(const TurnOffTimer&) = delete;

    // Replaces any armed timer: onFire runs once the clock has reached the
    // date (never early, also after a suspend); the date is stored.
    void arm(const QDateTime& date, std::function<void()> onFire);
    // Stops the armed timer and stores 0.
    void clear();
    // Stops the armed timer; the stored date stays.
    void cancel();

    bool isArmed() const { return id_.has_value(); }
    // The date of the armed timer.
    std::optional<QDateTime> fireDate() const { return id_ ? std::optional<QDateTime>(date_) : std::nullopt; }
    // The stored date; nothing when 0, absent or not a number.
    std::optional<QDateTime> storedDate() const;

    static const QDateTime& referenceDate();

private:
    Environment& env_;
    QString key_;
    std::optional<TimerId> id_;
    QDateTime date_;
};

} // namespace zv
