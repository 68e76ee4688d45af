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

    bool suspendScreenSaver(bool suspend) override;
    std::optional<bool> dpmsEnabled() override;
    bool setDpmsEnabled(bool enabled) override;

    // Keeps the screens on for as long as this object lives or until
    // releaseAwake (holdDisplaysOn): the screen saver suspended for this
    // connection, or where the server cannot, DPMS switched off and noted.
    // False with the reason when neither holds.
    bool holdAwake(QString* why);
    void releaseAwake();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    DpmsLeftOff note_;
    DisplayHold hold_;
};

} // namespace zv::sim
