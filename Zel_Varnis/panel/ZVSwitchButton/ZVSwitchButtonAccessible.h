#pragma once

#include <QAccessibleWidget>

namespace zv {

class ZVSwitchButton;

// Presents the toggle to assistive technology as a checkable button whose
// press flips it.
class ZVSwitchButtonAccessible final : public QAccessibleWidget {
public:
    explicit ZVSwitchButtonAccessible(ZVSwitchButton* button);
    // Registers the interface for every toggle (once per process).
    static void install();

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    ZVSwitchButton* button() const;
};

} // namespace zv
