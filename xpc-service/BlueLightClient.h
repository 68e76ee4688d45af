#pragma once

#include "xpc-service/DisplayColourState.h"

#include <array>
#include <cstdint>

namespace zv {

// The Night Shift status record: 33 bytes, of which byte 1 (enabled when 1)
// and the 32-bit mode at offset 4 (1: from sunset to sunrise) are read.
struct BlueLightStatus {
    static constexpr std::size_t kSize = 33;
    static constexpr std::size_t kEnabledOffset = 1;
    static constexpr std::size_t kModeOffset = 4;
    std::array<std::uint8_t, kSize> bytes{};
};

// Night Shift of the simulated display.
class BlueLightClient {
public:
    explicit BlueLightClient(QString stateDirectory) : state_(std::move(stateDirectory)) {}

    // Fills the record; false (and the record left as it was) when the state cannot be read.
    bool getBlueLightStatus(BlueLightStatus* status) const;
    bool setEnabled(bool enabled);
    bool setMode(std::int32_t mode);

private:
    DisplayColourState state_;
};

} // namespace zv
