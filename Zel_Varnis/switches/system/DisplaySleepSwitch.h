#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

namespace zv {

// Puts the displays to sleep. A push button: it always reads off.
class DisplaySleepSwitch : public SwitchItem {
    Q_OBJECT
public:
    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("displaySleepOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("displaySleepOff"); }
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;
};

} // namespace zv
