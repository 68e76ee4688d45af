#pragma once

#include <QString>
#include <optional>

namespace zv {

class UserDefaults;
class SystemInfo;

// The application's own settings in its standard defaults domain. Settings of
// a single switch are named by that switch.
enum class DefaultsKey { menuBarIconName, firstLaunch, enableAutoStart, switchCount, dontPromptForDisableSleep };

QString rawValue(DefaultsKey key);
// Nothing for a text that is none of the keys.
std::optional<DefaultsKey> defaultsKeyFromRawValue(const QString& text);

bool boolValue(const UserDefaults& defaults, DefaultsKey key);      // false when absent
void setBoolValue(UserDefaults& defaults, DefaultsKey key, bool value);
qint64 integerValue(const UserDefaults& defaults, DefaultsKey key); // 0 when absent
void setIntegerValue(UserDefaults& defaults, DefaultsKey key, qint64 value);
std::optional<QString> stringValue(const UserDefaults& defaults, DefaultsKey key); // nothing when absent or not text
void setStringValue(UserDefaults& defaults, DefaultsKey key, const std::optional<QString>& value); // nothing removes

// One more toggle in "switchCount"; it stays at the largest value rather than wrapping.
void incrementSwitchCount(UserDefaults& defaults);

// From macOS 11 on, the menu-bar icon defaults to "menuBarIcon2".
void registerDefaultIcon(UserDefaults& defaults, const SystemInfo& system);

} // namespace zv
