#pragma once

#include "Zel_Varnis/core/PreferencesOpener.h"

#include <vector>

namespace zv::test {

// Records the panes a switch asked the preferences window to open on.
class FakePreferencesOpener final : public PreferencesOpener {
public:
    void showPreferences(const PreferencesTab& tab) override { shown.push_back(tab); }
    std::vector<PreferencesTab> shown;
};

} // namespace zv::test
