#include "Zel_Varnis/panel/SeparatorView.h"

#include "Zel_Varnis/panel/PanelAppearance.h"

#include <QPainter>

namespace zv {

SeparatorView::SeparatorView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SeparatorView::paintEvent(QPaintEvent*) {
    const QColor color = panelColorAsset(QStringLiteral("separatorColor"));
    if (!color.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), color);
}

} // namespace zv
