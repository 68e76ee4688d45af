#include "Zel_Varnis/panel/CellOrnaments/CustomizeButton.h"

#include "platform/desktop/Appearance.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerImage.h"

#include <QPointer>

namespace zv {
CustomizeButton::CustomizeButton(QWidget* parent) : FlatButton(parent) {
    updateColors();
    // Recoloured when the appearance changes, not while painting: assigning a
    // colour starts an animation, which would ask for painting again.
    QPointer<CustomizeButton> self(this);
    connect(&Appearance::current(), &Appearance::changed, this, [self] {
        if (self)
            self->updateColors();
    });
}

void CustomizeButton::awakeFromNib() {
    FlatButton::awakeFromNib();
    setCornerRadius(10);
    QFont systemFont = font();
    systemFont.setPixelSize(14);
    systemFont.setWeight(QFont::Medium);
    setFont(systemFont);
    updateColors();
}

void CustomizeButton::updateColors() {
    const bool dark = Appearance::current().isDark();
    setButtonColor(dark ? ColorAssets::white(1.0, 0.1) : ColorAssets::white(0.9, 1.0));
    setActiveButtonColor(dark ? ColorAssets::white(1.0, 0.2) : ColorAssets::white(0.8, 1.0));
    setTextColor(dark ? QColor(Qt::white) : ColorAssets::white(0.0, 0.85));
    setActiveTextColor(dark ? ColorAssets::white(1.0, 0.9) : ColorAssets::white(0.0, 1.0));
}

Layer* CustomizeButton::redPointImageLayer() {
    if (!redPointImageLayer_) {
        redPointImageLayer_ = new Layer;
        redPointImageLayer_->setContents(
            LayerImage::required(QStringLiteral("redPoint"), QStringLiteral("Image error")));
        redPointImageLayer_->setAnchorPoint(QPointF(0, 0));
        containerLayer()->addSublayer(redPointImageLayer_);
    }
    return redPointImageLayer_;
}

} // namespace zv
