/*
 * Maps each DefaultsKey to the text it is stored under and back, and wraps typed reads and writes
 * of the defaults store around that text. Every accessor goes through rawValue, so the stored
 * names live in one switch; the free helpers add the switch counter and the menu-bar icon default.
 */
#include "Zel_Varnis/core/DefaultsKey.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/system/SystemInfo.h"

#include <limits>

namespace zv {

QString rawValue(DefaultsKey key) {
    // The switch has no default case, so a compiler can warn when an enumerator lacks its text.
    switch (key) {
    case DefaultsKey::menuBarIconName:
        return QStringLiteral("menuBarIconName");
    case DefaultsKey::firstLaunch:
        return QStringLiteral("firstLaunch");
    case DefaultsKey::enableAutoStart:
        return QStringLiteral("enableAutoStart");
    case DefaultsKey::switchCount:
        return QStringLiteral("switchCount");
    case DefaultsKey::dontPromptForDisableSleep:
        return QStringLiteral("dontPromptForDisableSleep");
    }
    // Reached only for a value outside the enumeration, which gives an empty key.
    return {};
}

std::optional<DefaultsKey> defaultsKeyFromRawValue(const QString& text) {
    // A linear, case-sensitive search over the listed keys; a new enumerator must be added here
    // too or its text maps to nothing.
    for (auto key : {DefaultsKey::menuBarIconName, DefaultsKey::firstLaunch, DefaultsKey::enableAutoStart,
                     DefaultsKey::switchCount, DefaultsKey::dontPromptForDisableSleep})
        if (rawValue(key) == text)
            return key;
    return std::nullopt;
}

bool boolValue(const UserDefaults& defaults, DefaultsKey key) { return defaults.boolForKey(rawValue(key)); }

void setBoolValue(UserDefaults& defaults, DefaultsKey key, bool value) { defaults.set(rawValue(key), value); }

qint64 integerValue(const UserDefaults& defaults, DefaultsKey key) { return defaults.integerForKey(rawValue(key)); }

void setIntegerValue(UserDefaults& defaults, DefaultsKey key, qint64 value) {
    defaults.set(rawValue(key), QVariant::fromValue<qlonglong>(value));
}

std::optional<QString> stringValue(const UserDefaults& defaults, DefaultsKey key) {
    return defaults.stringForKey(rawValue(key));
}

void setStringValue(UserDefaults& defaults, DefaultsKey key, const std::optional<QString>& value) {
    defaults.setString(rawValue(key), value);
}

void incrementSwitchCount(UserDefaults& defaults) {
    const qint64 count = integerValue(defaults, DefaultsKey::switchCount);
    // At the largest qint64 the count is written back unchanged rather than wrapping to a negative
    // value; from 41 it becomes 42.
    setIntegerValue(defaults, DefaultsKey::switchCount,
                    count == std::numeric_limits<qint64>::max() ? count : count + 1);
}

void registerDefaultIcon(UserDefaults& defaults, const SystemInfo& system) {
    // Below version 11 nothing is registered for the icon name.
    if (system.osVersion().isAtLeast(11))
        defaults.registerDefaults({{rawValue(DefaultsKey::menuBarIconName), QStringLiteral("menuBarIcon2")}});
}

} // namespace zv
