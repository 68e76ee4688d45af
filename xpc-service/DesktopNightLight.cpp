#include "xpc-service/DesktopNightLight.h"

#include "Zel_Varnis/switches/display/SunriseSunset/SunriseSunset.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/settings/DesktopSettings.h"

#include <cmath>

namespace zv {
namespace {

const QString kCategory = QStringLiteral("xpc");

// Kept hours in the state file: the user's own, and the whole-day start we wrote over them.
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kAutomatic = QStringLiteral("automatic");
const QString kEnabled = QStringLiteral("enabled");
const QString kWindow = QStringLiteral("window");

DesktopSettingKey key(const char* name) {
    return DesktopSettingKey::gsettings(QLatin1String(DesktopNightLight::kSchema), QLatin1String(name));
}

std::optional<double> finiteNumber(const QVariant& value) {
    if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::LongLong)
        return std::nullopt;
    const double number = value.toDouble();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::optional<double> hoursOf(const QVariant& value) {
    const auto hours = finiteNumber(value);
    return hours && *hours >= 0 && *hours <= 24 ? hours : std::nullopt;
}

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

double localHour(const QDateTime& date) {
    const QTime time = date.toLocalTime().time();
    return time.hour() + time.minute() / 60.0 + time.second() / 3600.0 + time.msec() / 3600000.0;
}

bool sameHour(double a, double b) {
    return std::abs(a - b) < 1e-6;
}

} // namespace

DesktopNightLight::DesktopNightLight(DesktopSettings& settings, const Clock& clock, QString stateDirectory)
    : settings_(settings), clock_(clock), state_(std::move(stateDirectory)) {}

DesktopNightLight::~DesktopNightLight() {
    *alive_ = false;
}

bool DesktopNightLight::hoursHold(double from, double to, double hour) {
    if (to <= from)
        to += 24;
    if (hour < from && hour < to)
        hour += 24;
    return hour > from && hour <= to;
}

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

double DesktopNightLight::wholeDayStart(const QDateTime& now) {
    const QTime time = now.toLocalTime().addSecs(-60).time();
    return time.hour() + time.minute() / 60.0;
}

void DesktopNightLight::nightShiftEnabled(BoolReply reply, Fallback fallback) {
    withSettings(
        [this, reply](const Settings& settings, Done done) {
            reply(tints(settings, clock_.now()));
            done();
        },
        std::move(fallback));
}

void DesktopNightLight::autoScheduleEnabled(BoolReply reply, Fallback fallback) {
    withSettings(
        [reply](const Settings& settings, Done done) {
            reply(settings.enabled && settings.automatic);
            done();
        },
        std::move(fallback));
}

void DesktopNightLight::setNightShiftEnabled(bool enabled, Fallback fallback) {
    withSettings(
        [this, enabled](const Settings& present, Done done) {
            if (!enabled) {
                // The user's own night light comes back as it was, on or off.
                write(QList<std::pair<const char*, QVariant>>{{kEnabledKey, false}} +
                          userScheduleToRestore(present, true),
                      std::move(done));
                return;
            }
            // The hours first, so that the night light never runs on the automatic schedule meanwhile.
            const double start = wholeDayStart(clock_.now());
            keepUserSchedule(present, start);
            write({{kFromKey, start}, {kToKey, start}, {kAutomaticKey, false}, {kEnabledKey, true}}, std::move(done));
        },
        std::move(fallback));
}

void DesktopNightLight::setAutoScheduleEnabled(bool enabled, Fallback fallback) {
    withSettings(
        [this, enabled](const Settings& present, Done done) {
            QList<std::pair<const char*, QVariant>> values = userScheduleToRestore(present, false);
            if (enabled)
                values += {{kAutomaticKey, true}, {kEnabledKey, true}};
            else
                values.prepend({kEnabledKey, false});
            write(values, std::move(done));
        },
        std::move(fallback));
}

void DesktopNightLight::keepUserSchedule(const Settings& present, double window) {
    auto kept = state_.readDictionary(DisplayColourState::kNightLightUserSchedule);
    const auto keptWindow = kept ? finiteNumber(kept->value(kWindow)) : std::nullopt;
    // Already on with the whole day: the user's own hours are the ones kept before.
    if (keptWindow && !present.automatic && sameHour(present.from, *keptWindow) && sameHour(present.to, *keptWindow)) {
        kept->insert(kWindow, window);
        state_.write(DisplayColourState::kNightLightUserSchedule, *kept);
        return;
    }
    state_.write(DisplayColourState::kNightLightUserSchedule, QVariantMap{{kFrom, present.from},
                                                                          {kTo, present.to},
                                                                          {kAutomatic, present.automatic},
                                                                          {kEnabled, present.enabled},
                                                                          {kWindow, window}});
}

QList<std::pair<const char*, QVariant>> DesktopNightLight::userScheduleToRestore(const Settings& present,
                                                                                 bool withEnabled) {
    const auto kept = state_.readDictionary(DisplayColourState::kNightLightUserSchedule);
    if (!kept)
        return {};
    state_.remove(DisplayColourState::kNightLightUserSchedule);
    const auto window = finiteNumber(kept->value(kWindow));
    const auto from = hoursOf(kept->value(kFrom));
    const auto to = hoursOf(kept->value(kTo));
    const QVariant automatic = kept->value(kAutomatic);
    if (!window || !from || !to || automatic.typeId() != QMetaType::Bool)
        return {};
    // Hours the user set since are theirs to keep.
    if (present.automatic || !sameHour(present.from, *window) || !sameHour(present.to, *window))
        return {};
    QList<std::pair<const char*, QVariant>> values{
        {kFromKey, *from}, {kToKey, *to}, {kAutomaticKey, automatic.toBool()}};
    const QVariant enabled = kept->value(kEnabled);
    if (withEnabled && enabled.typeId() == QMetaType::Bool)
        values += {kEnabledKey, enabled.toBool()};
    return values;
}

void DesktopNightLight::afterPending(std::function<void()> done) {
    enqueue([done = std::move(done)](Done next) {
        done();
        next();
    });
}

void DesktopNightLight::enqueue(Step step) {
    queue_.push_back(std::move(step));
    if (!running_)
        runNext();
}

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

void DesktopNightLight::withSettings(WithSettings then, Fallback fallback) {
    enqueue([this, then = std::move(then), fallback = std::move(fallback)](Done done) {
        readSettings([then, fallback, done](std::optional<Settings> settings) {
            if (!settings) {
                fallback();
                done();
                return;
            }
            then(*settings, done);
        });
    });
}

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
