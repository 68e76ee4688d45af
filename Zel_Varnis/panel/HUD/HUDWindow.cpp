#include "Zel_Varnis/panel/HUD/HUDWindow.h"

#include "platform/desktop/Appearance.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerView.h"

#include <QMouseEvent>
#include <QPointer>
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
    updatePlateColor();
    QPointer<HUDWindow> self(this);
    connect(&Appearance::current(), &Appearance::changed, this, [self] {
        if (self)
            self->updatePlateColor();
    });
}

void HUDWindow::updatePlateColor() {
    background_->layer()->setBackgroundColor(
        ColorAssets::color(QStringLiteral("HUDBackgroundColor"), Appearance::current()));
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

void HUDWindow::mousePressEvent(QMouseEvent* event) {
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void HUDWindow::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - dragOffset_);
}

} // namespace zv
