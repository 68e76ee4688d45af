#include "Zel_Varnis/core/AutomationManager.h"

#include "platform/Environment.h"
#include "platform/desktop/AccessPermissions.h"
#include "platform/desktop/DesktopActions.h"
#include "platform/desktop/ScriptHost.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/Log.h"

namespace zv {

bool AutomationManager::isTrusted(bool prompt) {
    return Environment::current().require<AccessPermissions>().isTrusted(prompt);
}

int AutomationManager::requestAutomationPermission(const QString& bundleIdentifier, bool ask) {
    Environment& env = Environment::current();
    Workspace& workspace = env.require<Workspace>();
    for (const RunningApplication& app : workspace.runningApplications()) {
        if (app.bundleIdentifier != bundleIdentifier)
            continue;
        if (!app.isFinishedLaunching) {
            workspace.launchInBackground(bundleIdentifier);
            break;
        }
    }
    return env.require<AccessPermissions>().automationStatus(bundleIdentifier, ask);
}

std::optional<QString> AutomationManager::runAppleScriptSource(const QString& source) {
    Environment& env = Environment::current();
    ScriptHost host(*env.preferences, env.require<DesktopActions>());
    const ScriptOutcome outcome = host.runAppleScript(source);
    return outcome.succeeded ? outcome.result : std::nullopt;
}

} // namespace zv
