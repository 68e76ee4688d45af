#pragma once

#include <QString>

namespace zv::sim {

// The ways an X server can turn its screens off.
class DisplayBlanking {
public:
    virtual ~DisplayBlanking() = default;
    virtual bool hasDpms() = 0;
    // Switches DPMS on when it is off (as `xset dpms force off` does), then off.
    virtual bool forceDpmsOff() = 0;
    virtual bool hasScreenSaver() = 0;
    virtual bool activateScreenSaver() = 0;
};

// Turns the displays off: DPMS force-off where the server has DPMS, else the
// screen saver. False with the reason in *error when neither worked.
bool sleepDisplays(DisplayBlanking& blanking, QString* error);

} // namespace zv::sim
