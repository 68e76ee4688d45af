#include "Zel_Varnis/panel/SwitchCellContentView.h"

namespace zv {

SwitchCellContentView::SwitchCellContentView(QWidget* parent) : QWidget(parent) {}

void SwitchCellContentView::setTitle(const std::optional<QString>& value) {
    title = value;
    setAccessibleName(accessibilityLabel());
}

} // namespace zv
