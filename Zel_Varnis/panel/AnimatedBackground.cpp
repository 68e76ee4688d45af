#include "Zel_Varnis/panel/AnimatedBackground.h"

#include <QVariantAnimation>
#include <QWidget>

namespace zv {

AnimatedBackground::AnimatedBackground(QWidget* widget) : QObject(widget), widget_(widget) {}

AnimatedBackground::~AnimatedBackground() {
    if (animation_)
        animation_->stop();
}

void AnimatedBackground::setColor(const QColor& color) {
    if (animation_)
        animation_->stop();
    color_ = target_ = color;
    if (widget_)
        widget_->update();
}

void AnimatedBackground::animateTo(const QColor& color, std::chrono::milliseconds duration) {
    if (!animation_) {
        animation_ = std::make_unique<QVariantAnimation>();
        connect(animation_.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            color_ = value.value<QColor>();
            if (widget_)
                widget_->update();
        });
    }
    animation_->stop();
    target_ = color;
    // Clear is transparent black; fading between a colour and clear keeps the hue.
    QColor from = color_.alpha() == 0 ? QColor(color.red(), color.green(), color.blue(), 0) : color_;
    QColor to = color.alpha() == 0 ? QColor(color_.red(), color_.green(), color_.blue(), 0) : color;
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    animation_->setDuration(static_cast<int>(duration.count()));
    animation_->start();
}

} // namespace zv
