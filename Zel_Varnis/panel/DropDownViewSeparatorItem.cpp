#include "Zel_Varnis/panel/DropDownViewSeparatorItem.h"

#include "Zel_Varnis/panel/PanelAppearance.h"

#include <QPainter>

namespace zv {

DropDownViewSeparatorItem::DropDownViewSeparatorItem(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
}

void DropDownViewSeparatorItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), panelColorAsset(QStringLiteral("separatorColor")));
}

} // namespace zv
