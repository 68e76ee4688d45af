/*
 * The view draws its named image through LayerImage at its current size and pixel ratio and keeps
 * the result. A new name or tint clears the remembered size, and a changed size or ratio is
 * detected when painting, so the next paint draws the image afresh.
 */
#include "platform/layers/SvgImageView.h"

#include "platform/layers/LayerImage.h"

#include <QPainter>
#include <cmath>

namespace zv {

SvgImageView::SvgImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void SvgImageView::setImageName(const QString& name) {
    if (name == name_)
        return;
    name_ = name;
    // QSize() is (-1, -1), which no widget size equals, so the next renderedImage() draws again.
    renderedSize_ = {};
    update();
}

void SvgImageView::setTint(const std::optional<QColor>& tint) {
    if (tint == tint_)
        return;
    tint_ = tint;
    renderedSize_ = {};
    update();
}

QSize SvgImageView::sizeHint() const {
    return {32, 32};
}

const QImage& SvgImageView::renderedImage() {
    const qreal ratio = devicePixelRatioF();
    if (renderedSize_ != size() || renderedRatio_ != ratio) {
        renderedSize_ = size();
        renderedRatio_ = ratio;
        const auto image = name_.isEmpty() ? std::nullopt : LayerImage::named(name_, QSizeF(size()), ratio);
        // The tint is applied after drawing at full resolution. An empty name or an unreadable
        // image leaves a null image, which paintEvent skips.
        rendered_ = image ? (tint_ ? LayerImage::tinted(*image, *tint_) : *image) : QImage();
    }
    return rendered_;
}

void SvgImageView::paintEvent(QPaintEvent*) {
    const QImage& image = renderedImage();
    if (image.isNull())
        return;
    // Centred on whole screen pixels: an image drawn between two would be resampled.
    const qreal ratio = image.devicePixelRatio();
    // Example: width 33 at ratio 2 with a 64-pixel image gives floor((66 - 64) / 2) = 1 pixel,
    // which is 0.5 points. A 63-pixel image gives floor(1.5) = 1 as well, so the image starts on a
    // whole pixel.
    const QPointF at(std::floor((width() * ratio - image.width()) / 2.0) / ratio,
                     std::floor((height() * ratio - image.height()) / 2.0) / ratio);
    QPainter painter(this);
    painter.drawImage(at, image);
}

} // namespace zv
