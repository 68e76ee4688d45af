#include "Zel_Varnis/switches/system/EventTapManager.h"

#include "platform/Environment.h"
#include "platform/foundation/Log.h"

namespace zv {

EventTapManager& EventTapManager::shared() {
    static EventTapManager manager;
    return manager;
}

void EventTapManager::createTap() {
    if (machPort) {
        machPort->release();
        machPort.reset();
    }
    auto* blocker = Environment::current().find<KeyboardBlocker>();
    std::unique_ptr<KeyboardGrab> grab = blocker ? blocker->grabKeyboard() : nullptr;
    if (!grab) {
        logError(QStringLiteral("Create tap failed"));
        return;
    }
    machPort = std::move(grab);
}

void EventTapManager::disableTap(bool reportWhenAlreadyDisabled) {
    if (machPort) {
        machPort->release();
        machPort.reset();
        logDebug(QStringLiteral("Disable tap successfully"));
    } else if (reportWhenAlreadyDisabled) {
        logDebug(QStringLiteral("Tap is already disabled"));
    }
}

} // namespace zv
