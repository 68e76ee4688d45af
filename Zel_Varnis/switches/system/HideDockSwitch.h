#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

namespace zv {

// Makes the Dock hide itself, through the bundle's Dock scripts.
class HideDockSwitch : public SwitchItem {
    Q_OBJECT
public:
    QString identifier() const override { return QStringLiteral("HideDockSwitch"); }
    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("hideDockOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("hideDockOff"); }
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;
};

} // namespace zv
