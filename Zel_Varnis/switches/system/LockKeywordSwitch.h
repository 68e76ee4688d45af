#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

namespace zv {

// Locks the keyboard while on: no key reaches any application, the mouse still
// works, so the lock can be turned off from the panel. The state is whether
// the shared keyboard grab is held (or still being taken). When the keyboard
// cannot be taken, the row turns off with the reason and a heads-up says so;
// when the program may not take it, the row turns off at once with the reason.
// The lock outlives a switch that a panel reload replaces (the new one shows
// it); the last Lock Keyboard switch to go, taken off the panel or at quit,
// gives the keyboard back.
class LockKeywordSwitch : public SwitchItem {
    Q_OBJECT
public:
    LockKeywordSwitch();
    ~LockKeywordSwitch() override;

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("lockKeyboardOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("lockKeyboardOff"); }
    std::optional<StatusInfo> statusInfo() const override;
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

private:
    void tapAnswered(bool locked);

    bool lockFailed_ = false; // the last turn-on could not take the keyboard
    bool notTrusted_ = false; // the last turn-on was not allowed
};

} // namespace zv
