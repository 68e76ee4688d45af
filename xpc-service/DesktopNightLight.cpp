/*
 * Carries Night Shift requests onto the desktop's night light keys. Each request is queued and
 * runs alone: it reads the four keys and the coordinates asynchronously, works out the user's own
 * keys behind whatever was written earlier, asks the colour daemon, if one was given, for its
 * off-until-tomorrow state, then writes only the keys that differ. The state directory holds the
 * user's keys with what was written over them, removed once the keys are the user's again, and an
 * off-for-the-night note used when no daemon answers. Callbacks hold a weak pointer to alive_ and
 * stop once the object is gone, and a desktop without the night light runs the fallback instead.
 */
#include "xpc-service/DesktopNightLight.h"

#include "Zel_Varnis/switches/display/SunriseSunset/SunriseSunset.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/settings/DesktopSettings.h"
#include "platform/settings/NightLightService.h"

#include <cmath>

namespace zv {
namespace {

const QString kCategory = QStringLiteral("xpc");

// The four keys as the state keeps them.
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kAutomatic = QStringLiteral("automatic");
const QString kEnabled = QStringLiteral("enabled");
// The user's own values, and what Night Shift wrote over them.
const QString kUser = QStringLiteral("user");
const QString kWritten = QStringLiteral("written");
// Kept by earlier versions, which only wrote a whole day: its start.
const QString kWindow = QStringLiteral("window");
// Off for the night: until when (seconds since 1970 UTC), for which settings.
const QString kUntil = QStringLiteral("until");
const QString kFor = QStringLiteral("for");

// Names a key under the night light's schema.
DesktopSettingKey key(const char* name) {
    return DesktopSettingKey::gsettings(QLatin1String(DesktopNightLight::kSchema), QLatin1String(name));
}

// Only double or long long values count; a numeric string, NaN or infinity give nothing.
std::optional<double> finiteNumber(const QVariant& value) {
    if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::LongLong)
        return std::nullopt;
    const double number = value.toDouble();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// Hours run from 0 to 24 inclusive, so 24 is accepted.
std::optional<double> hoursOf(const QVariant& value) {
    const auto hours = finiteNumber(value);
    return hours && *hours >= 0 && *hours <= 24 ? hours : std::nullopt;
}

// Exactly two finite numbers within range; a list of three, or (91, 181), gives nothing.
std::optional<std::pair<double, double>> coordinatesOf(const QVariant& value) {
    const QVariantList pair = value.toList();
    if (value.typeId() != QMetaType::QVariantList || pair.size() != 2)
        return std::nullopt;
    const auto latitude = finiteNumber(pair[0]);
    const auto longitude = finiteNumber(pair[1]);
    // The desktop keeps (91, 181) until it knows a place.
    if (!latitude || !longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180)
        return std::nullopt;
    return std::pair(*latitude, *longitude);
}

// Fractional local hours, seconds included: 14:29:30 gives about 14.4917.
double localHour(const QDateTime& date) {
    const QTime time = date.toLocalTime().time();
    return time.hour() + time.minute() / 60.0 + time.second() / 3600.0 + time.msec() / 3600000.0;
}

// A tolerance of a millionth of an hour absorbs rounding after the hours pass through the desktop
// and the state file.
bool sameHour(double a, double b) {
    return std::abs(a - b) < 1e-6;
}

// Coordinates are not kept; only the four keys are.
QVariantMap keysOf(const DesktopNightLight::Settings& settings) {
    return {{kEnabled, settings.enabled}, {kAutomatic, settings.automatic}, {kFrom, settings.from}, {kTo, settings.to}};
}

// The four keys from the state; nothing when one is missing or damaged.
std::optional<DesktopNightLight::Settings> keysFrom(const QVariant& stored) {
    // Enabled and automatic must be real booleans and both hours in range; anything else discards
    // the whole set.
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap values = stored.toMap();
    const QVariant enabled = values.value(kEnabled);
    const QVariant automatic = values.value(kAutomatic);
    const auto from = hoursOf(values.value(kFrom));
    const auto to = hoursOf(values.value(kTo));
    if (enabled.typeId() != QMetaType::Bool || automatic.typeId() != QMetaType::Bool || !from || !to)
        return std::nullopt;
    DesktopNightLight::Settings settings;
    settings.enabled = enabled.toBool();
    settings.automatic = automatic.toBool();
    settings.from = *from;
    settings.to = *to;
    return settings;
}

struct Kept {
    DesktopNightLight::Settings user;
    DesktopNightLight::Settings written;
};

// Reads either layout of the kept record; a damaged record counts as none, so the present keys are
// taken as the user's.
std::optional<Kept> keptFrom(const std::optional<QVariantMap>& stored) {
    if (!stored)
        return std::nullopt;
    // Current layout: both halves must parse, or the record is ignored.
    if (stored->contains(kUser)) {
        const auto user = keysFrom(stored->value(kUser));
        const auto written = keysFrom(stored->value(kWritten));
        if (!user || !written)
            return std::nullopt;
        return Kept{*user, *written};
    }
    // An earlier version's: the user's hours under the whole day it wrote.
    const auto window = hoursOf(stored->value(kWindow));
    // The earlier layout kept the user's keys at the top level, without enabled, which is taken as
    // false.
    QVariantMap user = *stored;
    if (!user.contains(kEnabled))
        user.insert(kEnabled, false);
    const auto own = keysFrom(user);
    if (!window || !own)
        return std::nullopt;
    // What that layout wrote is rebuilt as a whole day from the window's start, manual and on.
    DesktopNightLight::Settings written;
    written.enabled = true;
    written.automatic = false;
    written.from = *window;
    written.to = *window;
    return Kept{*own, written};
}

} // namespace

// Coordinates are left out of the comparison.
bool DesktopNightLight::Settings::sameKeys(const Settings& other) const {
    return enabled == other.enabled && automatic == other.automatic && sameHour(from, other.from) &&
           sameHour(to, other.to);
}

DesktopNightLight::DesktopNightLight(DesktopSettings& settings, const Clock& clock, QString stateDirectory,
                                     NightLightService* service)
    : settings_(settings), clock_(clock), state_(std::move(stateDirectory)), service_(service) {}

// Pending callbacks find their weak pointer expired once alive_ is destroyed with this object, and
// return without touching it.
DesktopNightLight::~DesktopNightLight() {
    *alive_ = false;
}

// The window is (from, to]; an end at or before the start moves to the next day, and an hour
// before both moves too: 20 to 6 at 3 becomes 30 and 27, so true.
bool DesktopNightLight::hoursHold(double from, double to, double hour) {
    if (to <= from)
        to += 24;
    if (hour < from && hour < to)
        hour += 24;
    return hour > from && hour <= to;
}

// With a known place and both sun times, the window is today's sunset to sunrise in local hours;
// otherwise the manual hours.
bool DesktopNightLight::tints(const Settings& settings, const QDateTime& now) {
    if (!settings.enabled)
        return false;
    double from = settings.from;
    double to = settings.to;
    if (settings.automatic && settings.coordinates) {
        const SunriseSunset sun(now, settings.coordinates->first, settings.coordinates->second);
        // A day without sunrise or sunset falls back to the manual hours, as the desktop does.
        if (sun.sunrise() && sun.sunset()) {
            from = localHour(*sun.sunset());
            to = localHour(*sun.sunrise());
        }
    }
    return hoursHold(from, to, localHour(now));
}

// The next sunrise after now, looking at today and tomorrow, when automatic with a place;
// otherwise today's local midnight plus the end hour, a day later if already past: an end of 16 at
// 14:30 gives 16:00 today.
QDateTime DesktopNightLight::stretchEnd(const Settings& settings, const QDateTime& now) {
    if (settings.automatic && settings.coordinates) {
        for (int day = 0; day < 2; ++day) {
            const SunriseSunset sun(now.addDays(day), settings.coordinates->first, settings.coordinates->second);
            if (sun.sunrise() && sun.sunset() && *sun.sunrise() > now)
                return *sun.sunrise();
        }
    }
    const QDateTime local = now.toLocalTime();
    QDateTime end(local.date(), QTime(0, 0), Qt::LocalTime);
    end = end.addSecs(static_cast<qint64>(std::lround(settings.to * 3600)));
    if (end <= now)
        end = end.addDays(1);
    return end.toUTC();
}

// One minute before now, to the minute, because hoursHold excludes the start: 14:30 gives 14.4833,
// so 14.5 falls inside.
double DesktopNightLight::wholeDayStart(const QDateTime& now) {
    const QTime time = now.toLocalTime().addSecs(-60).time();
    return time.hour() + time.minute() / 60.0;
}

// Tints by the present keys, unless off for the night.
void DesktopNightLight::nightShiftEnabled(BoolReply reply, Fallback fallback) {
    withSituation(
        [this, reply](const Situation& situation, Done done) {
            reply(tints(situation.present, clock_.now()) && !situation.offForTheNight());
            done();
        },
        std::move(fallback));
}

// Answers from the present keys, not the user's.
void DesktopNightLight::autoScheduleEnabled(BoolReply reply, Fallback fallback) {
    withSituation(
        [reply](const Situation& situation, Done done) {
            reply(situation.present.enabled && situation.present.automatic);
            done();
        },
        std::move(fallback));
}

void DesktopNightLight::userNightLight(SettingsReply reply, Fallback fallback) {
    withSituation(
        [reply](const Situation& situation, Done done) {
            reply(situation.user);
            done();
        },
        std::move(fallback));
}

void DesktopNightLight::setNightShiftEnabled(bool enabled, Fallback fallback) {
    withSituation(
        [this, enabled](const Situation& situation, Done done) {
            const QDateTime now = clock_.now();
            // Both branches start from the user's keys, so any whole day written earlier is
            // undone.
            Settings target = situation.user;
            // Off hands the keys back, then notes off for the night if the user's own schedule
            // tints now.
            if (!enabled) {
                // The user's own night light; where its schedule holds now, not for tonight.
                apply(situation, target, [this, situation, target, now, done] {
                    setOffForTheNight(situation, target, tints(target, now), done);
                });
                return;
            }
            // When the user's keys already tint now they are written back as they are; otherwise a
            // whole day.
            if (!tints(target, now)) {
                // A whole day of manual hours tints at once; the hours first, so
                // that the night light never runs on the automatic schedule meanwhile.
                const double start = wholeDayStart(now);
                target = situation.present;
                target.enabled = true;
                target.automatic = false;
                target.from = start;
                target.to = start;
            }
            // On always clears any off for the night.
            apply(situation, target,
                  [this, situation, target, done] { setOffForTheNight(situation, target, false, done); });
        },
        std::move(fallback));
}

void DesktopNightLight::setAutoScheduleEnabled(bool enabled, Fallback fallback) {
    withSituation(
        [this, enabled](const Situation& situation, Done done) {
            Settings target = situation.user;
            if (enabled) {
                target.enabled = true;
                target.automatic = true;
            } else if (target.enabled && target.automatic) {
                target.enabled = false;
            }
            // Only an off whose resulting keys still tint now needs off for the night.
            const bool holdsNow = !enabled && tints(target, clock_.now());
            apply(situation, target, [this, situation, target, holdsNow, done] {
                setOffForTheNight(situation, target, holdsNow, done);
            });
        },
        std::move(fallback));
}

// Dropping the record makes the present keys the user's from then on; queued behind pending steps.
void DesktopNightLight::keepAsUsers() {
    enqueue([this](Done done) {
        state_.remove(DisplayColourState::kNightLightUserSchedule);
        done();
    });
}

// Keeps the record only while the target differs from the user's keys, then writes only the keys
// that differ from the present ones.
void DesktopNightLight::apply(const Situation& situation, const Settings& target, Done done) {
    const Settings& present = situation.present;
    if (target.sameKeys(situation.user))
        state_.remove(DisplayColourState::kNightLightUserSchedule);
    else
        state_.write(DisplayColourState::kNightLightUserSchedule,
                     QVariantMap{{kUser, keysOf(situation.user)}, {kWritten, keysOf(target)}});
    // Off first and on last, so that nothing tints on a schedule half written.
    QList<std::pair<const char*, QVariant>> values;
    if (!target.enabled && present.enabled)
        values += {kEnabledKey, false};
    if (!sameHour(target.from, present.from))
        values += {kFromKey, target.from};
    if (!sameHour(target.to, present.to))
        values += {kToKey, target.to};
    if (target.automatic != present.automatic)
        values += {kAutomaticKey, target.automatic};
    if (target.enabled && !present.enabled)
        values += {kEnabledKey, true};
    // Written one after another; done runs after the last.
    write(values, std::move(done));
}

void DesktopNightLight::setOffForTheNight(const Situation& situation, const Settings& target, bool off, Done done) {
    // The note is dropped unless off is wanted and the daemon answered; without a daemon a new one
    // follows.
    if (!off || !situation.daemonOff)
        state_.remove(DisplayColourState::kNightLightOffUntil);
    if (off && !situation.daemonOff) {
        // No daemon to tell: the keys stay the user's, and the note says
        // Night Shift is off until this stretch of their schedule is over.
        state_.write(DisplayColourState::kNightLightOffUntil,
                     QVariantMap{{kUntil, static_cast<double>(stretchEnd(target, clock_.now()).toSecsSinceEpoch())},
                                 {kFor, keysOf(target)}});
        done();
        return;
    }
    // Nothing to tell when the daemon gave no answer, is already in that state, or no service was
    // given.
    if (!situation.daemonOff || *situation.daemonOff == off || !service_) {
        done();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The daemon's result is not used; done runs only while this object lives.
    service_->setDisabledUntilTomorrow(off, [alive, done](bool) {
        if (alive.lock())
            done();
    });
}

// Worked example: kept user 21.5 to 7 and written 14.4833 to 14.4833, manual and on; present 22 to
// 5, on, gives 22 to 5, manual, and off, as enabled still matches what was written.
DesktopNightLight::Settings DesktopNightLight::userBehind(const Settings& present) const {
    const auto kept = keptFrom(state_.readDictionary(DisplayColourState::kNightLightUserSchedule));
    if (!kept)
        return present;
    // A key the user changed in the desktop since is theirs; hours set there
    // were set in the schedule the desktop showed.
    Settings user = present;
    const bool fromKept = sameHour(present.from, kept->written.from);
    const bool toKept = sameHour(present.to, kept->written.to);
    user.from = fromKept ? kept->user.from : present.from;
    user.to = toKept ? kept->user.to : present.to;
    user.automatic =
        fromKept && toKept && present.automatic == kept->written.automatic ? kept->user.automatic : present.automatic;
    user.enabled = present.enabled == kept->written.enabled ? kept->user.enabled : present.enabled;
    return user;
}

// Runs done once every step queued before it has finished.
void DesktopNightLight::afterPending(std::function<void()> done) {
    enqueue([done = std::move(done)](Done next) {
        done();
        next();
    });
}

// Starts the queue when idle; otherwise runNext picks the step up in turn.
void DesktopNightLight::enqueue(Step step) {
    queue_.push_back(std::move(step));
    if (!running_)
        runNext();
}

// Each step must call its Done once; until it does, running_ stays true and no later step starts.
void DesktopNightLight::runNext() {
    if (queue_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    Step step = std::move(queue_.front());
    queue_.pop_front();
    std::weak_ptr<bool> alive = alive_;
    step([this, alive] {
        if (alive.lock())
            runNext();
    });
}

// Reads the keys, runs the fallback when the desktop has no night light, and otherwise builds the
// situation for then.
void DesktopNightLight::withSituation(WithSituation then, Fallback fallback) {
    enqueue([this, then = std::move(then), fallback = std::move(fallback)](Done done) {
        std::weak_ptr<bool> alive = alive_;
        readSettings([this, alive, then, fallback, done](std::optional<Settings> settings) {
            if (!settings) {
                fallback();
                done();
                return;
            }
            // Shared so the daemon's later answer can fill it in.
            auto situation = std::make_shared<Situation>();
            situation->present = *settings;
            situation->user = userBehind(*settings);
            const auto finish = [this, alive, then, done, situation](std::optional<bool> daemonOff) {
                if (!alive.lock())
                    return;
                situation->daemonOff = daemonOff;
                const auto noted = state_.readDictionary(DisplayColourState::kNightLightOffUntil);
                // The note counts only when no daemon answered, while the keys still match those
                // it was made for, until its end time.
                if (noted && !daemonOff) {
                    const auto until = finiteNumber(noted->value(kUntil));
                    const auto keys = keysFrom(noted->value(kFor));
                    situation->notedOff = until && keys && keys->sameKeys(situation->present) &&
                                          clock_.now().toSecsSinceEpoch() < *until;
                }
                // A note whose night is over, or whose settings changed, is done with.
                if (noted && !situation->notedOff)
                    state_.remove(DisplayColourState::kNightLightOffUntil);
                then(*situation, done);
            };
            // The daemon's answer may arrive on a later turn; without a service there is none.
            if (service_)
                service_->disabledUntilTomorrow(finish);
            else
                finish(std::nullopt);
        });
    });
}

// Reads the five keys in a chain; a later key that fails or has the wrong type keeps the value
// Settings already holds.
void DesktopNightLight::readSettings(std::function<void(std::optional<Settings>)> done) {
    auto settings = std::make_shared<Settings>();
    std::weak_ptr<bool> alive = alive_;
    DesktopSettings* desktop = &settings_;
    // One key after the other; only the first decides whether the desktop has a night light.
    auto readRest = [desktop, settings, alive, done] {
        desktop->read(key(kAutomaticKey), [=](const SettingResult& automatic) {
            if (automatic.ok() && automatic.value.typeId() == QMetaType::Bool)
                settings->automatic = automatic.value.toBool();
            desktop->read(key(kFromKey), [=](const SettingResult& from) {
                if (const auto hours = from.ok() ? hoursOf(from.value) : std::nullopt)
                    settings->from = *hours;
                desktop->read(key(kToKey), [=](const SettingResult& to) {
                    if (const auto hours = to.ok() ? hoursOf(to.value) : std::nullopt)
                        settings->to = *hours;
                    desktop->read(key(kCoordinatesKey), [=](const SettingResult& coordinates) {
                        if (coordinates.ok())
                            settings->coordinates = coordinatesOf(coordinates.value);
                        if (alive.lock())
                            done(*settings);
                    });
                });
            });
        });
    };
    // Enabled is read first; notAvailable means no night light at all.
    settings_.read(key(kEnabledKey), [settings, alive, done, readRest](const SettingResult& enabled) {
        if (!alive.lock())
            return;
        if (enabled.status == SettingStatus::notAvailable) {
            done(std::nullopt);
            return;
        }
        if (!enabled.ok())
            logError(QStringLiteral("Could not read the night light: %1").arg(enabled.message), kCategory);
        // A failed read counts as off, as an unreadable status would.
        settings->enabled = enabled.ok() && enabled.value.typeId() == QMetaType::Bool && enabled.value.toBool();
        readRest();
    });
}

// Takes the first pair, writes it and recurses from the callback; a failure is logged and the rest
// are still written.
void DesktopNightLight::write(QList<std::pair<const char*, QVariant>> values, Done done) {
    if (values.isEmpty()) {
        done();
        return;
    }
    const auto [name, value] = values.takeFirst();
    std::weak_ptr<bool> alive = alive_;
    settings_.write(key(name), value, [this, alive, name = name, values, done](const SettingResult& result) {
        if (!alive.lock())
            return;
        if (!result.ok())
            logError(QStringLiteral("Could not set the night light's %1: %2").arg(QLatin1String(name), result.message),
                     kCategory);
        write(values, done);
    });
}

} // namespace zv
