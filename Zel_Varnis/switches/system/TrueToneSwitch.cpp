#include "Zel_Varnis/switches/system/TrueToneSwitch.h"

#include "platform/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"

#include <QPointer>

namespace zv {

TrueToneSwitch::TrueToneSwitch() : TrueToneSwitch(XPCManager::sharedProxyProvider()) {}

TrueToneSwitch::TrueToneSwitch(XPCManager::ProxyProvider proxy) : proxy_(std::move(proxy)) {
    // The row shows what was last known until the service answers; nothing
    // here starts the service.
    const UserDefaults& defaults = *env().standardDefaults;
    setState(defaults.boolForKey(QLatin1String(kLastKnownStateKey)) ? StateValue::on : StateValue::off);
    const auto available = defaults.boolean(QLatin1String(kLastKnownAvailableKey));
    trueToneAvaiable = available ? available.value : true;
}

QString TrueToneSwitch::title() const {
    return env().localization->localized(QStringLiteral("true-tone"));
}

std::optional<StatusInfo> TrueToneSwitch::statusInfo() const {
    if (trueToneAvaiable)
        return std::nullopt;
    return StatusInfo::error(env().localization->localized(QStringLiteral("not-supported-on-current-device")));
}

StateValue TrueToneSwitch::currentState() {
    // Only a service that runs already is asked: opening the panel starts none.
    if (auto service = proxy_(XPCManager::Start::ifRunning)) {
        QPointer<TrueToneSwitch> weakSelf(this);
        service->getTrueToneAvaiableWithReply([weakSelf](bool available) {
            if (!weakSelf)
                return;
            UserDefaults& defaults = *weakSelf->env().standardDefaults;
            if (!available) {
                weakSelf->trueToneAvaiable = false;
                weakSelf->unavailableThisRun_ = true;
                defaults.set(QLatin1String(kLastKnownAvailableKey), false);
                weakSelf->needsStateUpdateSubject->send(false);
                return;
            }
            // Only a "not available" kept from an earlier run is taken back.
            if (!weakSelf->unavailableThisRun_) {
                weakSelf->trueToneAvaiable = true;
                defaults.set(QLatin1String(kLastKnownAvailableKey), true);
            }
            auto next = weakSelf->proxy_(XPCManager::Start::whenNeeded);
            if (!next)
                return;
            next->getTrueToneEnabledWithReply([weakSelf](bool enabled) {
                if (!weakSelf)
                    return;
                weakSelf->setState(enabled ? StateValue::on : StateValue::off);
                weakSelf->env().standardDefaults->set(QLatin1String(kLastKnownStateKey), enabled);
                weakSelf->needsStateUpdateSubject->send(false);
            });
        });
    }
    return state();
}

void TrueToneSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("True Tone"), requested);
    if (auto service = proxy_(XPCManager::Start::whenNeeded)) {
        service->setTrueToneEnabled(requested == StateValue::on);
        env().standardDefaults->set(QLatin1String(kLastKnownStateKey), requested == StateValue::on);
    }
    if (completion)
        completion();
}

} // namespace zv
