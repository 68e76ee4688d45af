#pragma once

#include "platform/devices/Location.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>

namespace zv {

class Clock;
class UserDefaults;

// The settings and date helpers that the dark-mode switch and its view model share.
namespace DarkModeKeys {
inline constexpr const char* kFromDate = "dark-mode-from-date";
inline constexpr const char* kToDate = "dark-mode-to-date";
inline constexpr const char* kInterfaceStyle = "AppleInterfaceStyle";
inline constexpr const char* kRequiresAquaAppearance = "NSRequiresAquaSystemAppearance";
} // namespace DarkModeKeys

// The global domain's "AppleInterfaceStyle" is exactly "Dark".
bool isSystemDarkMode(const UserDefaults& defaults);

// The stored from and to times; each that is missing or not a date is now.
std::pair<QDateTime, QDateTime> customScheduleDates(const UserDefaults& defaults, const Clock& clock);

// Today (local) at the hour and minute the date shows in local time, seconds
// zero. A time that the clock skips today (the spring change to summer time)
// is read with the offset before the change, so it is still a real instant.
QDateTime todayWithTimeOf(const QDateTime& date, const Clock& clock);
QDateTime todayAt(int hour, int minute, const Clock& clock);

// A dictionary with number values "latitude" and "longitude" on the globe; else nothing.
std::optional<Location> storedLocation(const UserDefaults& defaults, const QString& key);
// When the stored fix was made; nothing when no time is kept with it.
std::optional<QDateTime> storedLocationDate(const UserDefaults& defaults, const QString& key);
// Stores a fix in that form, with "timestamp": when it was made, in seconds
// since 1 January 2001 UTC (a number too, so the dictionary holds numbers only).
void storeLocation(UserDefaults& defaults, const QString& key, const Location& location, const QDateTime& when);

// Registers 18:00 and 06:00 of today as the from and to times.
void registerDarkModeScheduleDefaults(UserDefaults& defaults, const Clock& clock);

} // namespace zv
