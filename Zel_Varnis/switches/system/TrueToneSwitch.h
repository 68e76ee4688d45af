#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/core/helper/XPCManager.h"

namespace zv {

// True Tone through the display-colour service. A display that cannot do it
// disables the switch with an error for the rest of the run.
class TrueToneSwitch : public SwitchItem {
    Q_OBJECT
public:
    TrueToneSwitch();
    explicit TrueToneSwitch(XPCManager::ProxyProvider proxy);

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("trueToneOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("trueToneOff"); }
    bool isEnabled() const override { return trueToneAvaiable; }
    std::optional<StatusInfo> statusInfo() const override;
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

    bool trueToneAvaiable = true;

private:
    XPCManager::ProxyProvider proxy_;
};

} // namespace zv
