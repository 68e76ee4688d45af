#pragma once

#include "Zel_Varnis/core/PreferencesTab.h"

namespace zv {

// Opens the preferences window on a pane, as a switch's settings row asks.
// The application delegate provides it on the environment.
class PreferencesOpener {
public:
    virtual ~PreferencesOpener() = default;
    virtual void showPreferences(const PreferencesTab& tab) = 0;
};

} // namespace zv
