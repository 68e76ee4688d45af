#include "Zel_Varnis/panel/CommonViewItem.h"

#include "Zel_Varnis/panel/AnimatedBackground.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/panel/SwitchPanelStore.h"

#include <QPainter>

using namespace std::chrono_literals;

namespace zv {

CommonViewItem::CommonViewItem(QWidget* parent) : QWidget(parent), background_(new AnimatedBackground(this)) {
    setAttribute(Qt::WA_Hover);
}

bool CommonViewItem::noListOpen() {
    auto* store = currentPanelStore();
    return !store || !store->expandedSection();
}

void CommonViewItem::prepareForReuse() {
    background_->animateTo(Qt::transparent, 100ms);
}

void CommonViewItem::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (noListOpen())
        background_->animateTo(panelHoverColor(), 300ms);
}

void CommonViewItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (noListOpen())
        background_->animateTo(Qt::transparent, 100ms);
}

void CommonViewItem::paintEvent(QPaintEvent*) {
    const QColor color = background_->color();
    if (color.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), color);
}

} // namespace zv
