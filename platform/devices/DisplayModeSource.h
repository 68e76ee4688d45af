#pragma once

#include "platform/foundation/Cancellable.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zv {

class Scheduler;

// One mode a display offers. The number identifies the mode on its display and
// is what applyMode takes.
struct DisplayModeDescription {
    std::uint32_t modeNumber = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double density = 1.0;     // above 1: a HiDPI mode
    double refreshRate = 0.0; // in hertz; 0 when the display does not say
    bool operator==(const DisplayModeDescription& other) const = default;
};

// One screen of the desktop with its modes. The id stays the same across
// sessions for the same connector and monitor (settings are stored under it);
// a screen that cannot be identified has none.
struct DisplayDescription {
    std::optional<std::uint32_t> displayID;
    QString localizedName;
    // The number of the mode shown now; nothing when the screen shows none.
    std::optional<std::uint32_t> currentModeNumber;
    QList<DisplayModeDescription> modes;
};

// The displays and their modes, and the one way to change a display's mode.
// Main thread only.
class DisplayModeSource {
public:
    static constexpr const char* kFixtureVariable = "ZELVARNIS_DISPLAY_FIXTURE";
    static constexpr const char* kFixtureFileName = "displays.json";

    // RandR on X11; otherwise the simulated displays of the fixture named by
    // $ZELVARNIS_DISPLAY_FIXTURE, else of displays.json in the simulated
    // system's state folder, else none.
    static std::unique_ptr<DisplayModeSource> createForPlatform(Scheduler& scheduler);

    virtual ~DisplayModeSource() = default;
    // The screens in the desktop's order.
    virtual QList<DisplayDescription> displays() = 0;
    // Switches the display to the mode; false (and logged) when it was refused.
    virtual bool applyMode(std::uint32_t displayID, std::uint32_t modeNumber) = 0;
    // The handler runs on the main thread once after each burst of screen
    // changes (screens added or removed, modes changed), until the token goes.
    virtual Cancellable observeScreenParametersChanged(std::function<void()> handler) = 0;
};

} // namespace zv
