#include "Zel_Varnis/switches/system/DisplaySleepSwitch.h"

#include "Zel_Varnis/switches/system/SystemTool.h"
#include "platform/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"
#include "platform/services/Localization.h"

#include <QPointer>

namespace zv {

QString DisplaySleepSwitch::title() const {
    return env().localization->localized(QStringLiteral("display-sleep"));
}

StateValue DisplaySleepSwitch::currentState() {
    return StateValue::off;
}

void DisplaySleepSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Display Sleep"), requested);
    QPointer<DisplaySleepSwitch> weakSelf(this);
    runOperateSteps({nullptr, nullptr, std::chrono::milliseconds(1000),
                     [weakSelf, requested] {
                         startSystemTool(
                             QStringLiteral("/usr/bin/pmset"), {QStringLiteral("displaysleepnow")},
                             [weakSelf, requested](const ProcessResult& result) {
                                 if (!result.started) {
                                     logError(QStringLiteral("DisplaySleepSwitch error: %1").arg(result.errorText));
                                     if (weakSelf)
                                         weakSelf->showFailureBriefly(result.errorText, requested);
                                     return;
                                 }
                                 logInfo(QStringLiteral("DisplaySleepSwitch result: %1").arg(result.exitStatus));
                                 // The tool says why the displays stayed on (no DPMS, no screen saver).
                                 if (!result.succeeded() && weakSelf)
                                     weakSelf->showFailureBriefly(
                                         weakSelf->env().localization->localizedFormat(
                                             QStringLiteral("display-sleep.failed-%@"), {toolFailureReason(result)}),
                                         requested);
                             });
                     }},
                    completion);
}

} // namespace zv
