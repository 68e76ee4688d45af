#pragma once

#include <QString>
#include <cstdint>

namespace zv {

// The applications a switch may send automation events to.
enum class AutomationTarget : std::uint8_t { finder, music, spotify };

inline QString bundleIdentifier(AutomationTarget target) {
    switch (target) {
    case AutomationTarget::finder:
        return QStringLiteral("com.apple.finder");
    case AutomationTarget::music:
        return QStringLiteral("com.apple.Music");
    case AutomationTarget::spotify:
        return QStringLiteral("com.spotify.client");
    }
    return {};
}

} // namespace zv
