#include "Zel_Varnis/panel/PanelButton.h"

#include "Zel_Varnis/panel/AnimatedBackground.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace zv {

PanelButton::PanelButton(QWidget* parent) : QToolButton(parent), background_(new AnimatedBackground(this)) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

void PanelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = background_->color();
    if (color.alpha() > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(rect(), cornerRadius, cornerRadius);
    }
    painter.end();
    QStylePainter stylePainter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_Raised);
    stylePainter.drawControl(QStyle::CE_ToolButtonLabel, option);
}

} // namespace zv
