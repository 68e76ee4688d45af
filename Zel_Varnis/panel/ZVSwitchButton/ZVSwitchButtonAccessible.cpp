/*
 * Presents ZVSwitchButton to assistive tools as a checkable button whose checked flag follows the
 * on state. Its press and toggle actions go to the button's own press handling.
 */
#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButtonAccessible.h"

#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"

namespace zv {
namespace {

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // The name carries the namespace, as the meta-object reports it.
    if (className == QLatin1String("zv::ZVSwitchButton") && object && object->isWidgetType())
        return new ZVSwitchButtonAccessible(static_cast<ZVSwitchButton*>(object));
    return nullptr;
}

} // namespace

ZVSwitchButtonAccessible::ZVSwitchButtonAccessible(ZVSwitchButton* button)
    : QAccessibleWidget(button, QAccessible::Button) {}

void ZVSwitchButtonAccessible::install() {
    // The static initializer runs once, so constructing many buttons registers the factory only
    // one time.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

ZVSwitchButton* ZVSwitchButtonAccessible::button() const {
    return static_cast<ZVSwitchButton*>(widget());
}

QAccessible::State ZVSwitchButtonAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->state() == StateValue::on;
    // Always reachable, so that a press can be answered even when disabled.
    s.disabled = false;
    return s;
}

QStringList ZVSwitchButtonAccessible::actionNames() const {
    return {pressAction(), toggleAction()};
}

void ZVSwitchButtonAccessible::doAction(const QString& actionName) {
    // While the button is disabled this does nothing, because accessibilityPerformPress returns
    // early.
    if (actionName == pressAction() || actionName == toggleAction())
        button()->accessibilityPerformPress();
}

} // namespace zv
