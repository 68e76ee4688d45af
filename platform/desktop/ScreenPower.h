#pragma once

namespace zv {

// The display power setting of the X server, as a keep-awake holder that
// ended without giving it back (killed, or the application crashed) may
// have left it: switched off for everyone.
class ScreenPower {
public:
    virtual ~ScreenPower() = default;
    // Switches DPMS on again when such a holder noted that it had switched
    // it off; nothing otherwise.
    virtual void restoreLeftOff() = 0;
};

} // namespace zv
