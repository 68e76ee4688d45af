#include "Zel_Varnis/panel/HUD/HUDWindow.h"

#include "platform/desktop/WindowCompositing.h"

#include "platform/desktop/Appearance.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerView.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QVBoxLayout>

namespace zv {

HUDWindow::HUDWindow(double cornerRadius, bool hasShadow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           // Outside the window manager's care it shows on every desktop.
                           Qt::X11BypassWindowManagerHint | (hasShadow ? Qt::Widget : Qt::NoDropShadowWindowHint)),
      background_(new LayerView(this)), hasShadow_(hasShadow), cornerRadius_(cornerRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(400, 80);
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(background_);
    auto* plateLayout = new QVBoxLayout(background_);
    plateLayout->setContentsMargins(0, 0, 0, 0);
    background_->setGeometry(0, 0, 400, 80);
    background_->layer()->setCornerRadius(cornerRadius);
    background_->layer()->setMasksToBounds(true);
    // The window manager draws nothing around a window it does not manage: a
    // fine edge sets the plate off from what lies beneath.
    if (hasShadow)
        background_->layer()->setBorderWidth(1);
    updatePlateColor();
    QPointer<HUDWindow> self(this);
    connect(&Appearance::current(), &Appearance::changed, this, [self] {
        if (self)
            self->updatePlateColor();
    });
}

void HUDWindow::updatePlateColor() {
    const Appearance& appearance = Appearance::current();
    background_->layer()->setBackgroundColor(ColorAssets::color(QStringLiteral("HUDBackgroundColor"), appearance));
    // Dark on the light plate, light on the dark one: a dark edge vanishes
    // against a dark plate and a dark desktop alike.
    if (hasShadow_)
        background_->layer()->setBorderColor(ColorAssets::color(QStringLiteral("HUDEdgeColor"), appearance));
    // The content's text follows the plate: the application's palette would
    // draw black text on the dark plate.
    QPalette text = palette();
    text.setColor(QPalette::WindowText, ColorAssets::color(QStringLiteral("labelColor"), appearance));
    setPalette(text);
}

void HUDWindow::setContent(QWidget* view) {
    if (content_) {
        background_->layout()->removeWidget(content_);
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = view;
    if (view) {
        background_->layout()->addWidget(view);
        // A child added to a window on screen stays hidden unless shown.
        view->show();
    }
}

void HUDWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without a compositing manager the transparent corners would show black:
    // the window is cut to the rounded plate instead.
    if (windowsAreComposited()) {
        clearMask();
        return;
    }
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    setMask(QRegion(plate.toFillPolygon().toPolygon()));
}

void HUDWindow::mousePressEvent(QMouseEvent* event) {
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void HUDWindow::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - dragOffset_);
}

} // namespace zv
