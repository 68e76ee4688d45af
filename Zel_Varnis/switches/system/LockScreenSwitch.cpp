#include "Zel_Varnis/switches/system/LockScreenSwitch.h"

#include "Zel_Varnis/core/AutomationManager.h"
#include "Zel_Varnis/core/StatusMenuControl.h"
#include "Zel_Varnis/switches/system/SystemTool.h"
#include "platform/Environment.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/AppleScriptTexts.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"
#include "platform/services/Localization.h"

namespace zv {

QString LockScreenSwitch::title() const {
    return env().localization->localized(QStringLiteral("lock-screen"));
}

StateValue LockScreenSwitch::currentState() {
    return StateValue::off;
}

void LockScreenSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Lock Screen"), requested);
    env().require<StatusMenuControl>().cancelTracking();
    Environment* environment = &env();
    runOperateSteps({[] { return AutomationManager::isTrusted(true); }, nullptr, std::chrono::milliseconds(500),
                     [environment] {
                         startSystemTool(QStringLiteral("/usr/bin/osascript"),
                                         {QStringLiteral("-e"), AppleScriptTexts::lockScreen()},
                                         [environment](const ProcessResult& result) {
                                             // Every locker's reason, which the alert has room for.
                                             if (!result.succeeded())
                                                 showLockFailure(*environment, toolFailureReason(result, 1000));
                                         });
                     }},
                    completion);
}

void LockScreenSwitch::showLockFailure(Environment& env, const QString& reason) {
    // The user must not walk away from a screen that stayed unlocked.
    logError(QStringLiteral("Lock Screen failed: %1").arg(reason));
    Localization& localization = *env.localization;
    Alert alert;
    alert.messageText = localization.localized(QStringLiteral("lock-screen.failed-title"));
    alert.informativeText = localization.localizedFormat(QStringLiteral("lock-screen.failed-description-%@"), {reason});
    alert.style = AlertStyle::critical;
    alert.buttons = {QStringLiteral("OK")};
    Environment* environment = &env;
    // Shown from the main queue, never from inside the process's callback.
    env.scheduler->post([environment, alert] { environment->require<AlertPresenter>().runModal(alert); });
}

} // namespace zv
