#pragma once

#include "Zel_Varnis/switches/display/CGSDisplayMode.h"
#include "Zel_Varnis/switches/display/Resolution.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace zv {

class UserDefaults;

// One display that offers modes, as the resolution switch and its settings see it.
struct DisplayInfo {
    static constexpr const char* kSelectedDisplayModeNumberKeyPrefix =
        "screen-resolution.selected-display-mode-number-for-";

    std::uint32_t displayID = 0;
    // All zeros when the display shows none of its modes.
    CGSDisplayMode currentDisplayMode;
    // The modes offered in the option list: filtered, one per size and
    // density, ascending. Of the modes of one size (refresh rates apart) the
    // one offered is the current mode, else the one at the current rate, else
    // the fastest.
    QList<CGSDisplayMode> allDisplayModes;
    // Every mode the display reports, whatever the filter.
    QList<CGSDisplayMode> displayModes;
    // The sizes offered as check boxes, ascending.
    QList<Resolution> allSupportedResolutions;
    QString localizedName;

    // The mode the user chose for this display when it is still offered (a
    // mode of the chosen size at another rate stands for the one offered for
    // that size), else the current one. Nothing chosen counts as mode number 0.
    CGSDisplayMode selectedDisplayMode(const UserDefaults& defaults) const;
    void storeSelectedDisplayMode(UserDefaults& defaults, const CGSDisplayMode& mode) const;
    QString selectedDisplayModeKey() const;
};

} // namespace zv
