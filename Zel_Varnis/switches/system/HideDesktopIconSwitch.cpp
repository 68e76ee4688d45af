#include "Zel_Varnis/switches/system/HideDesktopIconSwitch.h"

#include "platform/Environment.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"

#include <csignal>

namespace zv {
namespace {
const QString kFinder = QStringLiteral("com.apple.finder");
const QString kCreateDesktop = QStringLiteral("CreateDesktop");
} // namespace

HideDesktopIconSwitch::HideDesktopIconSwitch() {
    followPreference(env().preferences->domain(kFinder), kCreateDesktop);
}

QString HideDesktopIconSwitch::title() const {
    return env().localization->localized(QStringLiteral("hide-desktop-icons"));
}

StateValue HideDesktopIconSwitch::currentState() {
    const auto finder = UserDefaults::suite(*env().preferences, kFinder);
    const TypedValue<bool> createDesktop = finder->boolean(kCreateDesktop);
    // Only a real "false" hides the icons; a missing or mistyped value shows them.
    return createDesktop && !createDesktop.value ? StateValue::on : StateValue::off;
}

void HideDesktopIconSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Hide Desktop Icons"), requested);
    UserDefaults::suite(*env().preferences, kFinder)->set(kCreateDesktop, requested != StateValue::on);
    // The Finder reads the setting when it starts: make it start again.
    Workspace& workspace = env().require<Workspace>();
    for (const RunningApplication& app : workspace.runningApplications()) {
        if (app.bundleIdentifier == kFinder)
            workspace.sendSignal(app, SIGKILL);
    }
    if (completion)
        completion();
}

} // namespace zv
