#include "Zel_Varnis/switches/system/StageManagerSwitch.h"

#include "platform/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"
#include "platform/system/SystemInfo.h"

namespace zv {
namespace {
const QString kWindowManager = QStringLiteral("com.apple.WindowManager");
const QString kGloballyEnabled = QStringLiteral("GloballyEnabled");
} // namespace

bool StageManagerSwitch::isAvailable() {
    return Environment::hasCurrent() && Environment::current().system->osVersion().isAtLeast(13);
}

QString StageManagerSwitch::title() const {
    return env().localization->localized(QStringLiteral("stage-manager"));
}

StateValue StageManagerSwitch::currentState() {
    const TypedValue<bool> enabled = UserDefaults::suite(*env().preferences, kWindowManager)->boolean(kGloballyEnabled);
    return enabled && enabled.value ? StateValue::on : StateValue::off;
}

void StageManagerSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Stage Manager"), requested);
    UserDefaults::suite(*env().preferences, kWindowManager)->set(kGloballyEnabled, requested == StateValue::on);
    if (completion)
        completion();
}

} // namespace zv
