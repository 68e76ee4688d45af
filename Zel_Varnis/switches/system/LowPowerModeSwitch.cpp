#include "Zel_Varnis/switches/system/LowPowerModeSwitch.h"

#include "Zel_Varnis/switches/system/PmsetOutput.h"
#include "Zel_Varnis/switches/system/RemoteHelperSource.h"
#include "Zel_Varnis/switches/system/SystemTool.h"
#include "platform/Environment.h"
#include "platform/devices/OutsideChanges.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ipc/HelperProtocol.h"
#include "platform/services/Localization.h"
#include "platform/system/SystemInfo.h"

#include <QPointer>

namespace zv {

LowPowerModeSwitch::LowPowerModeSwitch() {
    auto* changes = env().find<OutsideChanges>();
    if (!changes)
        return;
    QPointer<LowPowerModeSwitch> self(this);
    profileObservation_ = env().notifications->addObserver(
        QString::fromLatin1(OutsideChanges::kPowerProfileDidChangeNotification), this, [self](const Notification&) {
            if (self)
                self->currentState();
        });
    changes->watchPowerProfile();
}

bool LowPowerModeSwitch::isAvailable() {
    return Environment::current().system->osVersion().isAtLeast(12);
}

QString LowPowerModeSwitch::title() const {
    return env().localization->localized(QStringLiteral("low-power-mode"));
}

StateValue LowPowerModeSwitch::currentState() {
    QPointer<LowPowerModeSwitch> self(this);
    readLowPowerMode([self](bool on) {
        if (self)
            self->applyReadValue(on);
    });
    return state();
}

void LowPowerModeSwitch::applyReadValue(bool on) {
    const StateValue value = on ? StateValue::on : StateValue::off;
    if (value == state())
        return;
    setState(value);
    needsStateUpdateSubject->send(false);
}

void LowPowerModeSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Low Power Mode"), requested);
    const bool enable = requested == StateValue::on;
    promptInstallHelperIfNeeded([this, enable] { setLowPowerMode(enable); });
    if (completion)
        completion();
}

void LowPowerModeSwitch::setLowPowerMode(bool enable) {
    const std::shared_ptr<HelperProtocol> helper = RemoteHelperSource::of(env()).remoteHelper();
    if (!helper)
        return;
    QPointer<LowPowerModeSwitch> self(this);
    const bool logReply = env().system->osVersion().isAtLeast(11);
    auto reply = [self, enable, logReply](int status) {
        if (logReply)
            logDefault(QStringLiteral("%1 low power mode result: %2").arg(enable ? "enable" : "disable").arg(status));
        if (self)
            self->currentState();
    };
    if (enable)
        helper->enableLowPowerModeWithCompletion(std::move(reply));
    else
        helper->disableLowPowerModeWithCompletion(std::move(reply));
}

void LowPowerModeSwitch::readLowPowerMode(std::function<void(bool)> completion) {
    const QString model = PmsetOutput::machineModel();
    const QString key = PmsetOutput::lowPowerModeKey(model);
    startSystemTool(QStringLiteral("/usr/bin/pmset"), {QStringLiteral("-g")},
                    [key, completion = std::move(completion)](const ProcessResult& result) {
                        if (!result.started)
                            logError(QStringLiteral("pmset -g did not run: %1").arg(result.errorText));
                        completion(PmsetOutput::isLowPowerModeOn(result.standardOutput, key));
                    });
}

} // namespace zv
