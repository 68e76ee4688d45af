#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

namespace zv {

// Hides the desktop's icons: the Finder's "CreateDesktop" set to false.
class HideDesktopIconSwitch : public SwitchItem {
    Q_OBJECT
public:
    HideDesktopIconSwitch();
    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("hideOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("hideOff"); }
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;
};

} // namespace zv
