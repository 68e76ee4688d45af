/*
 * The widget owns a root layer as its QObject child, anchored at the top left so that the layer's
 * position is the widget's origin. Any change in the tree reaches the display handler, which
 * schedules a repaint. Resizing sets the root's frame and then lets subclasses lay out their
 * sublayers.
 */
#include "platform/layers/LayerView.h"

#include "platform/layers/Layer.h"
#include "platform/layers/Transaction.h"

#include <QPainter>
#include <QPointer>

namespace zv {

LayerView::LayerView(QWidget* parent) : QWidget(parent), layer_(new Layer(this)) {
    layer_->setAnchorPoint(QPointF(0, 0));
    // A guarded pointer: a handler call after the view is gone does nothing.
    QPointer<LayerView> self(this);
    layer_->setDisplayHandler([self] {
        if (self)
            self->update();
    });
}

LayerView::~LayerView() {
    layer_->setDisplayHandler(nullptr);
    delete layer_;
}

void LayerView::setAlphaValue(double alpha) {
    if (alphaValue_ != alpha) {
        alphaValue_ = alpha;
        update();
    }
}

void LayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.setOpacity(alphaValue_);
    layer_->render(painter);
}

void LayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without animation, so the root matches the new size at once even inside an animating
    // transaction, before layoutSublayers reads it.
    Transaction::performWithoutAnimation([this] { layer_->setFrame(QRectF(0, 0, width(), height())); });
    layoutSublayers();
}

void LayerView::layoutSublayers() {}

} // namespace zv
