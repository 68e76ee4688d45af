#pragma once

namespace zv {

// How a heads-up message is shown.
struct HUDConfiguration {
    enum class HUDPosition { center, bottomRight };

    double cornerRadius = 10;
    HUDPosition position = HUDPosition::center;
    // Delay before the fade-out; 0 or less: no automatic fade-out.
    double hideAfterSeconds = 1.5;
    bool hasShadow = false;
};

using HUDPosition = HUDConfiguration::HUDPosition;

} // namespace zv
