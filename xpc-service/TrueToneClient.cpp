/*
 * Reads and writes True Tone in the display-colour state, where a missing or non-boolean entry
 * counts as off and as unavailable.
 */
#include "xpc-service/TrueToneClient.h"

namespace zv {

bool TrueToneClient::enabled() const {
    return state_.readBool(DisplayColourState::kTrueToneEnabled).value_or(false);
}

bool TrueToneClient::setEnabled(bool enabled) {
    // Turning on is refused with false while the state does not mark True Tone available; turning
    // off is always written.
    if (enabled && !available())
        return false;
    return state_.write(DisplayColourState::kTrueToneEnabled, enabled);
}

bool TrueToneClient::available() const {
    return state_.readBool(DisplayColourState::kTrueToneAvailable).value_or(false);
}

} // namespace zv
