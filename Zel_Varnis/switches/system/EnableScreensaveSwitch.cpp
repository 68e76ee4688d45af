#include "Zel_Varnis/switches/system/EnableScreensaveSwitch.h"

#include "Zel_Varnis/switches/system/SystemTool.h"
#include "platform/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/services/Localization.h"

#include <QPointer>

namespace zv {

QString EnableScreensaveSwitch::title() const {
    return env().localization->localized(QStringLiteral("screen-saver"));
}

StateValue EnableScreensaveSwitch::currentState() {
    return StateValue::off;
}

void EnableScreensaveSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Screen Saver"), requested);
    QPointer<EnableScreensaveSwitch> weakSelf(this);
    // Later, so that the click's own mouse movement does not end it at once.
    runOperateSteps({nullptr, nullptr, std::chrono::milliseconds(500),
                     [weakSelf, requested] {
                         startSystemTool(QStringLiteral("/usr/bin/open"),
                                         {QStringLiteral("-a"), QStringLiteral("ScreenSaverEngine")},
                                         [weakSelf, requested](const ProcessResult& result) {
                                             if (result.succeeded() || !weakSelf)
                                                 return;
                                             // Neither the desktop nor the X server started a screen saver.
                                             const QString reason = toolFailureReason(result);
                                             logError(QStringLiteral("Screen saver not started: %1").arg(reason));
                                             weakSelf->showFailureBriefly(
                                                 weakSelf->env().localization->localizedFormat(
                                                     QStringLiteral("screen-saver.failed-%@"), {reason}),
                                                 requested);
                                         });
                     }},
                    completion);
}

} // namespace zv
