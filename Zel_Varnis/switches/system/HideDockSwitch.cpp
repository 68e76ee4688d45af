#include "Zel_Varnis/switches/system/HideDockSwitch.h"

#include "Zel_Varnis/core/ScriptResource.h"
#include "platform/Environment.h"
#include "platform/services/Localization.h"

namespace zv {

QString HideDockSwitch::title() const {
    return env().localization->localized(QStringLiteral("hide-dock"));
}

StateValue HideDockSwitch::currentState() {
    return runScriptResource(ScriptResource::dockGetAutoHideState) == QStringLiteral("true") ? StateValue::on
                                                                                             : StateValue::off;
}

void HideDockSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Hide Dock"), requested);
    runScriptResource(requested == StateValue::on ? ScriptResource::dockEnableAutoHide
                                                  : ScriptResource::dockDisableAutoHide);
    if (completion)
        completion();
}

} // namespace zv
