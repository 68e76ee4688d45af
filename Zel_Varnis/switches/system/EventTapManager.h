#pragma once

#include "platform/desktop/KeyboardBlocker.h"

#include <memory>

namespace zv {

// The keyboard lock shared by the keyboard-lock switch and screen cleaning:
// while machPort holds a grab, no key reaches any application.
class EventTapManager {
public:
    static EventTapManager& shared();

    // Takes the keyboard and keeps the grab in machPort. A grab kept before is
    // released first, so that at most one exists and the keyboard can always
    // be given back. When the keyboard cannot be taken, "Create tap failed" is
    // logged and nothing is kept.
    void createTap();
    // Gives the keyboard back. With nothing kept, "Tap is already disabled" is
    // logged when reportWhenAlreadyDisabled is set.
    void disableTap(bool reportWhenAlreadyDisabled = true);
    bool isTapEnabled() const { return machPort != nullptr; }

    std::unique_ptr<KeyboardGrab> machPort;
};

} // namespace zv
