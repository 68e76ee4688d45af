#include "Zel_Varnis/switches/system/AutomationPermission.h"

#include "Zel_Varnis/core/AutomationManager.h"
#include "platform/Environment.h"
#include "platform/desktop/AccessPermissions.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"
#include "platform/services/Localization.h"

#include <QUrl>

namespace zv {

bool checkAutomationPermission(const QString& title, AutomationTarget target) {
    if (!AutomationManager::isTrusted(true))
        return false;
    const int status = AutomationManager::requestAutomationPermission(bundleIdentifier(target), true);
    if (status == AccessPermissions::kGranted)
        return true;
    if (status == AccessPermissions::kDenied) {
        // Never from inside the check: the caller is in the middle of a toggle.
        Environment::current().scheduler->after(std::chrono::milliseconds(500),
                                                [title] { showAutomationPermissionAlert(title); });
    }
    return false;
}

void showAutomationPermissionAlert(const QString& title) {
    Environment& env = Environment::current();
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.messageText =
        env.localization->localizedFormat(QStringLiteral("automation-features-requires.title-%@"), {title});
    alert.informativeText = env.localization->localized(QStringLiteral("automation-features-requires.description"));
    alert.buttons = {env.localization->localized(QStringLiteral("open-system-preferences")),
                     env.localization->localized(QStringLiteral("cancel"))};
    if (env.require<AlertPresenter>().runModal(alert) != AlertPresenter::kFirstButtonReturn)
        return;
    env.require<Workspace>().openURL(
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation")));
}

} // namespace zv
