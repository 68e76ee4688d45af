#include "Zel_Varnis/switches/system/HideDockSwitch.h"

#include "Zel_Varnis/core/ScriptResource.h"
#include "platform/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"

#include <QPointer>
#include <utility>

namespace zv {

HideDockSwitch::HideDockSwitch() {
    // The Dock's scripts read and write this key.
    followPreference(env().preferences->domain(QStringLiteral("com.apple.dock")), QStringLiteral("autohide"));
}

QString HideDockSwitch::title() const {
    return env().localization->localized(QStringLiteral("hide-dock"));
}

StateValue HideDockSwitch::currentState() {
    // Asked again while a read runs: that read may have seen the Dock before
    // the latest change, so one more follows it.
    if (reading_) {
        readAgain_ = true;
    } else {
        reading_ = true;
        QPointer<HideDockSwitch> weakSelf(this);
        runScriptResourceForValue(
            ScriptResource::dockGetAutoHideState, [weakSelf, changes = changes_](const std::optional<QString>& answer) {
                if (!weakSelf)
                    return;
                weakSelf->reading_ = false;
                if (std::exchange(weakSelf->readAgain_, false)) {
                    weakSelf->currentState();
                    return;
                }
                if (changes != weakSelf->changes_)
                    return;
                const StateValue read = answer == QStringLiteral("true") ? StateValue::on : StateValue::off;
                if (read == weakSelf->state())
                    return;
                weakSelf->setState(read);
                weakSelf->needsStateUpdateSubject->send(false);
            });
    }
    return state();
}

void HideDockSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Hide Dock"), requested);
    ++changes_;
    runScriptResourceInTask(requested == StateValue::on ? ScriptResource::dockEnableAutoHide
                                                        : ScriptResource::dockDisableAutoHide);
    if (completion)
        completion();
}

} // namespace zv
