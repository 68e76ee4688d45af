#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

namespace zv {

// Makes the Finder show hidden files ("AppleShowAllFiles").
class ShowHiddenFilesSwitch : public SwitchItem {
    Q_OBJECT
public:
    ShowHiddenFilesSwitch();
    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("showHiddenFilesOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("showHiddenFilesOff"); }
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;
};

} // namespace zv
