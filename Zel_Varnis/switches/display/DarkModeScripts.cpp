#include "Zel_Varnis/switches/display/DarkModeScripts.h"

#include "Zel_Varnis/core/ScriptResource.h"
#include "platform/Environment.h"
#include "platform/desktop/DesktopActions.h"
#include "platform/desktop/ScriptHost.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

#include <QFile>

namespace zv {

bool runDarkModeScript(bool dark) {
    Environment& env = Environment::current();
    const ScriptResource script = dark ? ScriptResource::enableDarkMode : ScriptResource::disableDarkMode;
    const auto path = env.bundle->pathForResource(rawValue(script), QStringLiteral("scpt"), QStringLiteral("scripts"));
    DesktopActions& desktop = env.require<DesktopActions>();
    QFile file(path.value_or(QString()));
    if (!path || !file.open(QIODevice::ReadOnly)) {
        logError(QStringLiteral("Script %1 cannot run").arg(rawValue(script)));
        return false;
    }
    const QByteArray program = file.read(ScriptHost::kMaxProgramLength + 1);
    ScriptHost host(*env.preferences, desktop);
    const ScriptOutcome outcome = host.runProgram(QString::fromUtf8(program));
    if (!outcome.succeeded)
        logError(QStringLiteral("Script %1 failed: %2").arg(rawValue(script), outcome.error));
    return outcome.succeeded;
}

} // namespace zv
