#include "Zel_Varnis/switches/system/ShowHiddenFilesSwitch.h"

#include "Zel_Varnis/core/StatusMenuControl.h"
#include "Zel_Varnis/switches/system/AutomationPermission.h"
#include "Zel_Varnis/switches/system/SystemTool.h"
#include "platform/Environment.h"
#include "platform/desktop/AppleScriptTexts.h"
#include "platform/foundation/Scheduler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"

namespace zv {

ShowHiddenFilesSwitch::ShowHiddenFilesSwitch() {
    followPreference(env().preferences->domain(QStringLiteral("com.apple.finder")),
                     QStringLiteral("AppleShowAllFiles"));
}

QString ShowHiddenFilesSwitch::title() const {
    return env().localization->localized(QStringLiteral("show-hidden-files"));
}

StateValue ShowHiddenFilesSwitch::currentState() {
    const auto finder = UserDefaults::suite(*env().preferences, QStringLiteral("com.apple.finder"));
    const TypedValue<bool> showAll = finder->boolean(QStringLiteral("AppleShowAllFiles"));
    return showAll && showAll.value ? StateValue::on : StateValue::off;
}

void ShowHiddenFilesSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Show Hidden Files"), requested);
    env().require<StatusMenuControl>().cancelTracking();
    runOperateSteps({[this] {
                         return checkAutomationPermission(
                             env().localization->localized(QStringLiteral("show-hidden-files")),
                             AutomationTarget::finder);
                     },
                     [this, requested] {
                         UserDefaults::suite(*env().preferences, QStringLiteral("com.apple.finder"))
                             ->set(QStringLiteral("AppleShowAllFiles"), requested == StateValue::on);
                     },
                     std::chrono::milliseconds(500),
                     [] {
                         startSystemTool(QStringLiteral("/usr/bin/osascript"),
                                         {QStringLiteral("-e"), AppleScriptTexts::showHiddenFiles()});
                     }},
                    completion);
}

} // namespace zv
