#include "platform/sim/common/DisplayBlanking.h"

namespace zv::sim {

bool sleepDisplays(DisplayBlanking& blanking, QString* error) {
    if (blanking.hasDpms() && blanking.forceDpmsOff())
        return true;
    if (blanking.hasScreenSaver() && blanking.activateScreenSaver())
        return true;
    *error = QStringLiteral("the X server can neither switch the displays off (DPMS) nor start its screen saver");
    return false;
}

} // namespace zv::sim
