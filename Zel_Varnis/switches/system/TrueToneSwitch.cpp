#include "Zel_Varnis/switches/system/TrueToneSwitch.h"

#include "platform/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"

#include <QPointer>

namespace zv {

TrueToneSwitch::TrueToneSwitch() : TrueToneSwitch(XPCManager::sharedProxyProvider()) {}

TrueToneSwitch::TrueToneSwitch(XPCManager::ProxyProvider proxy) : proxy_(std::move(proxy)) {
    // The row shows what the service last told until it answers again;
    // nothing here starts the service. Without an answer that the display can
    // do it, the row is off: an "on" kept without one (as older versions kept
    // the requested state) is dropped.
    UserDefaults& defaults = *env().standardDefaults;
    const auto available = defaults.boolean(QLatin1String(kLastKnownAvailableKey));
    trueToneAvaiable = available && available.value;
    if (!trueToneAvaiable)
        defaults.remove(QLatin1String(kLastKnownStateKey));
    setState(trueToneAvaiable && defaults.boolForKey(QLatin1String(kLastKnownStateKey)) ? StateValue::on
                                                                                        : StateValue::off);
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
            if (weakSelf)
                weakSelf->adoptAvailability(available);
        });
    }
    return state();
}

void TrueToneSwitch::adoptAvailability(bool available) {
    UserDefaults& defaults = *env().standardDefaults;
    if (!available) {
        trueToneAvaiable = false;
        unavailableThisRun_ = true;
        defaults.set(QLatin1String(kLastKnownAvailableKey), false);
        defaults.remove(QLatin1String(kLastKnownStateKey));
        setState(StateValue::off);
        needsStateUpdateSubject->send(false);
        return;
    }
    // A "not available" said during this run holds until the run ends.
    if (unavailableThisRun_)
        return;
    trueToneAvaiable = true;
    defaults.set(QLatin1String(kLastKnownAvailableKey), true);
    readEnabled();
}

void TrueToneSwitch::readEnabled() {
    auto service = proxy_(XPCManager::Start::whenNeeded);
    if (!service)
        return;
    QPointer<TrueToneSwitch> weakSelf(this);
    service->getTrueToneEnabledWithReply([weakSelf](bool enabled) {
        if (!weakSelf)
            return;
        // Only what the service confirmed is shown and kept, and only while the display can do it.
        const bool on = enabled && weakSelf->trueToneAvaiable;
        weakSelf->setState(on ? StateValue::on : StateValue::off);
        weakSelf->env().standardDefaults->set(QLatin1String(kLastKnownStateKey), on);
        weakSelf->needsStateUpdateSubject->send(false);
    });
}

void TrueToneSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("True Tone"), requested);
    // A display not known to have True Tone is refused as its disabled row
    // is: no service is started for it, only a running one is asked again.
    const XPCManager::Start start = trueToneAvaiable ? XPCManager::Start::whenNeeded : XPCManager::Start::ifRunning;
    if (auto service = proxy_(start)) {
        if (trueToneAvaiable)
            service->setTrueToneEnabled(requested == StateValue::on);
        // The service's own answer decides what the row shows and what is kept,
        // and whether the display can do it at all.
        QPointer<TrueToneSwitch> weakSelf(this);
        service->getTrueToneAvaiableWithReply([weakSelf](bool available) {
            if (weakSelf)
                weakSelf->adoptAvailability(available);
        });
    }
    if (!trueToneAvaiable)
        setState(StateValue::off);
    if (completion)
        completion();
}

} // namespace zv
