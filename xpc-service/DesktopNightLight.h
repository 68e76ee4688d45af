#pragma once

#include "xpc-service/DisplayColourState.h"

#include <QDateTime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace zv {

class Clock;
class DesktopSettings;

// Night Shift as the desktop's own night light (GNOME's colour plugin in
// GSettings). The night light tints while "night-light-enabled" is on and the
// time of day lies in its hours: from sunset to sunrise with
// "night-light-schedule-automatic" (at the last known place, else the manual
// hours, as the desktop itself does), otherwise from "night-light-schedule-from"
// to "night-light-schedule-to".
//
// - Night Shift on now: the night light is on and tints at this moment.
// - Turned on directly: a manual schedule of a whole day, so that it tints at
//   once and stays on until turned off. The user's own hours, schedule
//   choice and night light are kept in the state and put back when it goes
//   off (the hours and choice also when the automatic schedule takes over),
//   unless the user changed the hours in the meantime.
// - The sunset-to-sunrise schedule is the automatic schedule with the night
//   light on; turning the schedule off turns the night light off.
//
// Each operation runs `fallback` instead when the desktop has no night light
// (schema missing, or a GSettings that keeps nothing). Operations run one at a
// time in the order asked, so a question asked after a change sees it.
class DesktopNightLight {
public:
    static constexpr const char* kSchema = "org.gnome.settings-daemon.plugins.color";
    static constexpr const char* kEnabledKey = "night-light-enabled";
    static constexpr const char* kAutomaticKey = "night-light-schedule-automatic";
    static constexpr const char* kFromKey = "night-light-schedule-from";
    static constexpr const char* kToKey = "night-light-schedule-to";
    static constexpr const char* kCoordinatesKey = "night-light-last-coordinates";

    using BoolReply = std::function<void(bool)>;
    using Fallback = std::function<void()>;

    // What the desktop holds; hours are fractions of hours from local midnight.
    struct Settings {
        bool enabled = false;
        bool automatic = true;
        double from = 20.0;
        double to = 6.0;
        std::optional<std::pair<double, double>> coordinates; // latitude, longitude
    };

    // settings and clock must outlive this object; the user's hours are kept
    // in the display-colour state of stateDirectory.
    DesktopNightLight(DesktopSettings& settings, const Clock& clock, QString stateDirectory);
    ~DesktopNightLight();
    DesktopNightLight(const DesktopNightLight&) = delete;
    DesktopNightLight& operator=(const DesktopNightLight&) = delete;

    void nightShiftEnabled(BoolReply reply, Fallback fallback);
    void autoScheduleEnabled(BoolReply reply, Fallback fallback);
    void setNightShiftEnabled(bool enabled, Fallback fallback);
    void setAutoScheduleEnabled(bool enabled, Fallback fallback);
    // Runs `done` once every operation asked so far has finished: the service
    // ends only then, so that a change asked just before its end is made.
    void afterPending(std::function<void()> done);

    // The desktop's rule for "the time of day lies in the hours": after from,
    // up to and including to, across midnight when to is not after from.
    static bool hoursHold(double from, double to, double hour);
    // Whether the night light tints at that moment.
    static bool tints(const Settings& settings, const QDateTime& now);
    // The manual schedule that turning on directly writes: from and to both
    // the minute before now's, a whole day that holds now.
    static double wholeDayStart(const QDateTime& now);

private:
    using Done = std::function<void()>;
    using Step = std::function<void(Done)>;
    using WithSettings = std::function<void(const Settings&, Done)>;

    void enqueue(Step step);
    void runNext();
    // Reads the settings, then runs `then`; without a night light, `fallback`.
    void withSettings(WithSettings then, Fallback fallback);
    void readSettings(std::function<void(std::optional<Settings>)> done);
    void write(QList<std::pair<const char*, QVariant>> values, Done done);
    void keepUserSchedule(const Settings& present, double window);
    // The user's hours to write back when the whole-day schedule is still in
    // place; withEnabled also gives back whether their night light was on.
    QList<std::pair<const char*, QVariant>> userScheduleToRestore(const Settings& present, bool withEnabled);

    DesktopSettings& settings_;
    const Clock& clock_;
    DisplayColourState state_;
    std::deque<Step> queue_;
    bool running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zv
