#include "Zel_Varnis/switches/display/DisplayInfo.h"

#include "platform/foundation/UserDefaults.h"

namespace zv {

QString DisplayInfo::selectedDisplayModeKey() const {
    return QLatin1String(kSelectedDisplayModeNumberKeyPrefix) + QString::number(displayID);
}

CGSDisplayMode DisplayInfo::selectedDisplayMode(const UserDefaults& defaults) const {
    const qint64 stored = defaults.integer(selectedDisplayModeKey()).value;
    for (const CGSDisplayMode& mode : allDisplayModes) {
        if (mode.modeNumber == stored)
            return mode;
    }
    for (const CGSDisplayMode& chosen : displayModes) {
        if (chosen.modeNumber != stored)
            continue;
        for (const CGSDisplayMode& offered : allDisplayModes)
            if (offered.isSameSize(chosen))
                return offered;
    }
    return currentDisplayMode;
}

void DisplayInfo::storeSelectedDisplayMode(UserDefaults& defaults, const CGSDisplayMode& mode) const {
    defaults.set(selectedDisplayModeKey(), static_cast<qint64>(mode.modeNumber));
}

} // namespace zv
