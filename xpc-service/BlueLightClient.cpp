/*
 * Reads and writes the simulated display's Night Shift entries in the state directory, packing
 * them into the status record.
 */
#include "xpc-service/BlueLightClient.h"

#include <cstring>

namespace zv {

bool BlueLightClient::getBlueLightStatus(BlueLightStatus* status) const {
    const auto enabled = state_.readBool(DisplayColourState::kBlueLightEnabled);
    const auto mode = state_.readInteger(DisplayColourState::kBlueLightMode);
    // Fails only when neither entry reads; either one alone fills the other in as off or mode 0.
    if (!enabled && !mode)
        return false;
    status->bytes[BlueLightStatus::kEnabledOffset] = enabled.value_or(false) ? 1 : 0;
    const std::int32_t storedMode = static_cast<std::int32_t>(mode.value_or(0));
    // The mode goes into bytes 4 to 7 in host byte order.
    std::memcpy(status->bytes.data() + BlueLightStatus::kModeOffset, &storedMode, sizeof(storedMode));
    return true;
}

bool BlueLightClient::setEnabled(bool enabled) {
    return state_.write(DisplayColourState::kBlueLightEnabled, enabled);
}

bool BlueLightClient::setMode(std::int32_t mode) {
    return state_.write(DisplayColourState::kBlueLightMode, static_cast<qint64>(mode));
}

} // namespace zv
