#pragma once

#include "Zel_Varnis/core/StatusInfo.h"
#include "Zel_Varnis/core/StateValue.h"

#include <QString>
#include <optional>

namespace zv {

// What the panel row showing a switch offers the switch. All on the main thread.
class SwitchItemDelegate {
public:
    virtual ~SwitchItemDelegate() = default;
    // Re-read everything from the switch; redraw the toggle when it differs, or always when forced.
    virtual void refresh(bool force) = 0;
    // Set the toggle's enabled flag and state and redraw it at once.
    virtual void updateSwitchButton(bool isEnabled, StateValue state) = 0;
    // Show the status line, or hide it when there is none.
    virtual void updateStatusInfo(const std::optional<StatusInfo>& statusInfo) = 0;
    // Put a text straight into the status line, with no animation, leaving the
    // switch's status as it is (a running percentage, many times a second).
    virtual void showStatusText(const QString&) {}
};

} // namespace zv
