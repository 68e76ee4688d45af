#pragma once

#include "platform/desktop/ScreenPower.h"

namespace zv {

// DPMS of the X server named by DISPLAY, switched on again when the note
// that the simulated caffeinate keeps while it holds DPMS off is there.
class X11ScreenPower final : public ScreenPower {
public:
    void restoreLeftOff() override;
};

} // namespace zv
