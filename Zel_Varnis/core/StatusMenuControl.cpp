#include "Zel_Varnis/core/StatusMenuControl.h"

#include "platform/Environment.h"

namespace zv {

void StatusMenuControl::cancelTrackingIfPresent(Environment& environment) {
    if (auto* menu = environment.find<StatusMenuControl>())
        menu->cancelTracking();
}

} // namespace zv
