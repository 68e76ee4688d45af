#include "Zel_Varnis/panel/SwitchSeparatorMenu.h"

#include "Zel_Varnis/panel/SeparatorView.h"

namespace zv {

SwitchSeparatorMenu::SwitchSeparatorMenu(QObject* parent) : QWidgetAction(parent) {
    setEnabled(false);
}

QWidget* SwitchSeparatorMenu::createWidget(QWidget* parent) {
    // Widgets have whole pixels: the half-point line takes one.
    auto* holder = new QWidget(parent);
    holder->setFixedSize(340, 1);
    auto* line = new SeparatorView(holder);
    line->setGeometry(50, 0, 253, 1);
    return holder;
}

} // namespace zv
