#pragma once

#include "Zel_Varnis/switches/display/Resolution.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <tuple>

namespace zv {

// One display mode as the resolution switch offers it.
struct CGSDisplayMode {
    std::uint32_t modeNumber = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double density = 0;
    double freq = 0; // refresh rate in hertz, 0 when unknown

    bool isHiDPI() const { return density > 1.0; }
    Resolution resolution() const { return {width, height}; }
    // "1440 x 900", with " HIDPI" for a HiDPI mode.
    QString displayTitle() const;

    // Equal sizes and densities: one row of the option list, whatever the rates.
    bool isSameSize(const CGSDisplayMode& other) const {
        return width == other.width && height == other.height && density == other.density;
    }
    bool hasSameRate(const CGSDisplayMode& other) const { return std::abs(freq - other.freq) < 0.001; }
    // Ascending by (width, height, density).
    static bool before(const CGSDisplayMode& a, const CGSDisplayMode& b) {
        return std::tie(a.width, a.height, a.density) < std::tie(b.width, b.height, b.density);
    }
};

} // namespace zv
