#pragma once

#include "platform/sim/common/DisplayBlanking.h"

#include <memory>

namespace zv::sim {

// DPMS and the screen saver of the X server named by DISPLAY (xcb-dpms,
// xcb-screensaver). Without a display nothing is available.
class X11DisplayBlanking final : public DisplayBlanking {
public:
    X11DisplayBlanking();
    ~X11DisplayBlanking() override;
    X11DisplayBlanking(const X11DisplayBlanking&) = delete;
    X11DisplayBlanking& operator=(const X11DisplayBlanking&) = delete;

    bool hasDpms() override;
    bool forceDpmsOff() override;
    bool hasScreenSaver() override;
    bool activateScreenSaver() override;

    // Keeps the screens on for as long as this object lives or until
    // releaseAwake: the screen saver is suspended for this connection
    // (MIT-SCREEN-SAVER) and DPMS switched off. False with the reason when
    // the server offers neither.
    bool holdAwake(QString* why);
    void releaseAwake();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    bool suspended_ = false;
    bool dpmsDisabled_ = false; // by us: switched on again on release
};

} // namespace zv::sim
