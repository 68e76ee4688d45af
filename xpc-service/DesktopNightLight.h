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
class NightLightService;

// Night Shift as the desktop's own night light (GNOME's colour plugin in
// GSettings). The night light tints while "night-light-enabled" is on and the
// time of day lies in its hours: from sunset to sunrise with
// "night-light-schedule-automatic" (at the last known place, else the manual
// hours, as the desktop itself does), otherwise from "night-light-schedule-from"
// to "night-light-schedule-to".
//
// The four keys are the user's. Whatever Night Shift writes in their place is
// written with the user's own values kept beside it (in the state), and every
// turn gives those values back where it can, so that any sequence of on and
// off ends with the user's own night light; a key the user changes in the
// desktop meanwhile is theirs from then on.
// - Night Shift on now: the night light is on, tints at this moment and is
//   not off for the night (see below).
// - Turned on directly: the user's own night light where it tints now, else a
//   manual schedule of a whole day, so that it tints at once and stays on
//   until turned off.
// - Turned off: the user's own night light; where that tints now, "not now":
//   the colour daemon's "off until tomorrow" where the daemon answers, else a
//   note kept in the state that it is off until the present stretch of the
//   schedule is over (nothing tints from these keys without the daemon). The
//   keys stay as the user set them.
// - The sunset-to-sunrise schedule is the automatic schedule with the night
//   light on. Turned on, the user's hours with the automatic schedule and the
//   night light on; turned off, the user's own night light, with the night
//   light off where that is the automatic schedule itself.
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
        // The four keys alike (the place is the desktop's, never the user's choice).
        bool sameKeys(const Settings& other) const;
    };
    using SettingsReply = std::function<void(const Settings&)>;

    // settings, clock and service (when given) must outlive this object; the
    // user's own values are kept in the display-colour state of stateDirectory.
    // Without a service (no colour daemon reachable) "off until tomorrow" is
    // kept in the state.
    DesktopNightLight(DesktopSettings& settings, const Clock& clock, QString stateDirectory,
                      NightLightService* service = nullptr);
    ~DesktopNightLight();
    DesktopNightLight(const DesktopNightLight&) = delete;
    DesktopNightLight& operator=(const DesktopNightLight&) = delete;

    void nightShiftEnabled(BoolReply reply, Fallback fallback);
    void autoScheduleEnabled(BoolReply reply, Fallback fallback);
    void setNightShiftEnabled(bool enabled, Fallback fallback);
    void setAutoScheduleEnabled(bool enabled, Fallback fallback);
    // The user's own night light: the desktop's keys, with what Night Shift
    // wrote in their place taken back.
    void userNightLight(SettingsReply reply, Fallback fallback);
    // What the desktop holds now becomes the user's own: a change made in the
    // panel that is meant to stay (the schedule option unticked).
    void keepAsUsers();
    // Runs `done` once every operation asked so far has finished: the service
    // ends only then, so that a change asked just before its end is made.
    void afterPending(std::function<void()> done);

    // The desktop's rule for "the time of day lies in the hours": after from,
    // up to and including to, across midnight when to is not after from.
    static bool hoursHold(double from, double to, double hour);
    // Whether the night light's schedule holds at that moment (on, and in its hours).
    static bool tints(const Settings& settings, const QDateTime& now);
    // The end of the stretch of the schedule that holds at `now`: the next
    // sunrise on the automatic schedule where the place has one, else the
    // next "to" hour. The schedule's next start comes after it.
    static QDateTime stretchEnd(const Settings& settings, const QDateTime& now);
    // The manual schedule that turning on directly writes: from and to both
    // the minute before now's, a whole day that holds now.
    static double wholeDayStart(const QDateTime& now);

private:
    using Done = std::function<void()>;
    using Step = std::function<void(Done)>;
    // What one operation works from.
    struct Situation {
        Settings present;
        Settings user;
        // The colour daemon's "off until tomorrow"; nothing when no daemon answered.
        std::optional<bool> daemonOff;
        // Off until the stretch is over, as noted without a daemon.
        bool notedOff = false;
        bool offForTheNight() const { return daemonOff ? *daemonOff : notedOff; }
    };
    using WithSituation = std::function<void(const Situation&, Done)>;

    void enqueue(Step step);
    void runNext();
    // Reads the settings and the daemon, then runs `then`; without a night light, `fallback`.
    void withSituation(WithSituation then, Fallback fallback);
    void readSettings(std::function<void(std::optional<Settings>)> done);
    void write(QList<std::pair<const char*, QVariant>> values, Done done);
    // The user's own values behind what the desktop holds now.
    Settings userBehind(const Settings& present) const;
    // Writes `target` over `present`, keeping the user's own values beside it
    // unless target is theirs.
    void apply(const Situation& situation, const Settings& target, Done done);
    // Off for the night that holds now (target tints now), or back on.
    void setOffForTheNight(const Situation& situation, const Settings& target, bool off, Done done);

    DesktopSettings& settings_;
    const Clock& clock_;
    DisplayColourState state_;
    NightLightService* service_;
    std::deque<Step> queue_;
    bool running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zv
