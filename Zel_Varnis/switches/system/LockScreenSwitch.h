#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

namespace zv {

// Locks the screen. A push button: it always reads off. When nothing on the
// desktop could lock it, an alert says so and why.
class LockScreenSwitch : public SwitchItem {
    Q_OBJECT
public:
    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("lockScreenOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("lockScreenOff"); }
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

    static void showLockFailure(Environment& env, const QString& reason);
};

} // namespace zv
