#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

namespace zv {

// Turns low power mode on and off through the privileged helper and reads
// the setting back from "pmset -g".
class LowPowerModeSwitch : public SwitchItem {
    Q_OBJECT
public:
    // Follows the power profile when it is changed outside.
    LowPowerModeSwitch();

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("lowPowerModeOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("lowPowerModeOff"); }
    // Starts a read and answers the last known state; the read's answer follows.
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

    void setLowPowerMode(bool enable);
    // The completion runs on the main thread once pmset has ended.
    void readLowPowerMode(std::function<void(bool)> completion);

    // The setting exists from system version 12 on.
    static bool isAvailable();

private:
    void applyReadValue(bool on);
    Cancellable profileObservation_;
};

} // namespace zv
