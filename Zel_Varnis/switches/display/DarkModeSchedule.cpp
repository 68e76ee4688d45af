#include "Zel_Varnis/switches/display/DarkModeSchedule.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"

#include <cmath>

namespace zv {
namespace {

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

QDateTime localDateTime(const QDate& day, int hour, int minute) {
    const QDateTime wanted(day, QTime(hour, minute), Qt::LocalTime);
    if (wanted.isValid() && wanted.time() == QTime(hour, minute))
        return wanted;
    // In the skipped hour: count from the last instant before it.
    const QDateTime midnight(day, QTime(0, 0), Qt::LocalTime);
    const QDateTime utc = midnight.toUTC().addSecs(qint64(hour) * 3600 + minute * 60);
    return utc.toLocalTime();
}

} // namespace

bool isSystemDarkMode(const UserDefaults& defaults) {
    return defaults.stringForKey(QString::fromLatin1(DarkModeKeys::kInterfaceStyle)) == QStringLiteral("Dark");
}

std::pair<QDateTime, QDateTime> customScheduleDates(const UserDefaults& defaults, const Clock& clock) {
    const auto from = defaults.date(QString::fromLatin1(DarkModeKeys::kFromDate));
    const auto to = defaults.date(QString::fromLatin1(DarkModeKeys::kToDate));
    const QDateTime now = clock.now();
    return {from && from.value.isValid() ? from.value : now, to && to.value.isValid() ? to.value : now};
}

QDateTime todayWithTimeOf(const QDateTime& date, const Clock& clock) {
    const QTime time = date.toLocalTime().time();
    return localDateTime(clock.now().toLocalTime().date(), time.hour(), time.minute());
}

QDateTime todayAt(int hour, int minute, const Clock& clock) {
    return localDateTime(clock.now().toLocalTime().date(), hour, minute);
}

std::optional<Location> storedLocation(const UserDefaults& defaults, const QString& key) {
    const auto dictionary = defaults.dictionary(key);
    if (!dictionary)
        return std::nullopt;
    const QVariant latitude = dictionary.value.value(QStringLiteral("latitude"));
    const QVariant longitude = dictionary.value.value(QStringLiteral("longitude"));
    if (!isNumber(latitude) || !isNumber(longitude))
        return std::nullopt;
    return Location::make(latitude.toDouble(), longitude.toDouble());
}

namespace {

const QDateTime& timestampReference() {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

} // namespace

std::optional<QDateTime> storedLocationDate(const UserDefaults& defaults, const QString& key) {
    const auto dictionary = defaults.dictionary(key);
    if (!dictionary)
        return std::nullopt;
    const QVariant seconds = dictionary.value.value(QStringLiteral("timestamp"));
    if (!isNumber(seconds) || !std::isfinite(seconds.toDouble()) || std::abs(seconds.toDouble()) > 1e11)
        return std::nullopt;
    return timestampReference().addMSecs(static_cast<qint64>(seconds.toDouble() * 1000.0));
}

void storeLocation(UserDefaults& defaults, const QString& key, const Location& location, const QDateTime& when) {
    const QDateTime& reference = timestampReference();
    defaults.set(key,
                 QVariantMap{{QStringLiteral("latitude"), location.latitude},
                             {QStringLiteral("longitude"), location.longitude},
                             {QStringLiteral("timestamp"), static_cast<double>(reference.msecsTo(when)) / 1000.0}});
}

void registerDarkModeScheduleDefaults(UserDefaults& defaults, const Clock& clock) {
    defaults.registerDefaults({{QString::fromLatin1(DarkModeKeys::kFromDate), todayAt(18, 0, clock)},
                               {QString::fromLatin1(DarkModeKeys::kToDate), todayAt(6, 0, clock)}});
}

} // namespace zv
