#include "Zel_Varnis/switches/system/TouchBarController.h"

#include "platform/Environment.h"
#include "platform/desktop/TouchBarPresenter.h"

namespace zv {

TouchBarController& TouchBarController::shared() {
    static TouchBarController controller;
    return controller;
}

const QString& touchBarTrayIdentifier() {
    static const QString identifier = QStringLiteral("studio.mornvale.ZelVarnis.HideTouchBar");
    return identifier;
}

void TouchBarController::presentTouchBar() {
    Environment::current().require<TouchBarPresenter>().presentSystemModal(touchBarTrayIdentifier());
}

void TouchBarController::dismissTouchBar() {
    Environment::current().require<TouchBarPresenter>().minimizeSystemModal();
}

} // namespace zv
