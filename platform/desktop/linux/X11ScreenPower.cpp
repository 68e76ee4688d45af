#include "platform/desktop/linux/X11ScreenPower.h"

#include "platform/foundation/Log.h"
#include "platform/sim/common/X11DisplayBlanking.h"

namespace zv {

void X11ScreenPower::restoreLeftOff() {
    sim::DpmsLeftOff note;
    // Nothing noted, nothing to ask the X server.
    if (!note.isRemembered())
        return;
    sim::X11DisplayBlanking display;
    if (sim::restoreLeftOffDpms(display, note))
        logInfo(QStringLiteral("Keep Awake: DPMS, left off by a caffeinate that ended, is on again"));
    else
        logError(QStringLiteral("Keep Awake: DPMS was left off and cannot be switched on again"));
}

} // namespace zv
