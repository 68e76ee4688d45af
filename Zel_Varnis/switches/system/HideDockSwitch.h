#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

namespace zv {

// Makes the Dock hide itself, through the bundle's Dock scripts. The scripts
// run as children: the row shows the state last known and follows the
// Dock's answer when it comes.
class HideDockSwitch : public SwitchItem {
    Q_OBJECT
public:
    HideDockSwitch();
    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("hideDockOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("hideDockOff"); }
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

private:
    bool reading_ = false;
    bool readAgain_ = false;
    // A read started before the latest change answers for an older Dock.
    int changes_ = 0;
};

} // namespace zv
