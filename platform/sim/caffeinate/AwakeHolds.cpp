#include "platform/sim/caffeinate/AwakeHolds.h"

namespace zv::sim {

AwakeHolds holdAwake(AwakeSources& sources, bool displays) {
    AwakeHolds holds;
    QString why;
    if (displays) {
        holds.screenSaver = sources.inhibitScreenSaver(&why);
        if (!holds.screenSaver) {
            holds.reasons << why;
            // Without the desktop's inhibit the X server would still blank the screens.
            holds.xServer = sources.holdXServer(&why);
            if (!holds.xServer)
                holds.reasons << why;
        }
    }
    holds.sleep = sources.inhibitSleep(&why);
    if (!holds.sleep)
        holds.reasons << why;
    return holds;
}

} // namespace zv::sim
