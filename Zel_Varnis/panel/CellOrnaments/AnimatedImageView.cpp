#include "Zel_Varnis/panel/CellOrnaments/AnimatedImageView.h"

#include "platform/layers/Layer.h"
#include "platform/layers/LayerHelpers.h"

namespace zv {
namespace {

constexpr double kHideDuration = 0.1;
constexpr double kShowDelay = 0.1;
constexpr double kShowDuration = 0.2;
constexpr double kHiddenScale = 0.8;
const SpringParameters kShowSpring{1.0, 381.0, 20.0, 0.0};

Animation kept(Animation animation) {
    animation.removedOnCompletion = false;
    animation.fillForwards = true;
    return animation;
}

} // namespace

AnimatedImageView::AnimatedImageView(QWidget* parent) : LayerView(parent) {
    layer()->setContentsGravity(ContentsGravity::resizeAspect);
}

void AnimatedImageView::setImage(const QImage& image) {
    image_ = image;
    layer()->setContents(image);
}

void AnimatedImageView::animateStateChange() {
    // A change during a running one starts from what is on screen; the
    // animations it replaces no longer count.
    const Layer::State presented = layer()->presentation();
    const quint64 generation = ++generation_;
    layer()->removeAllAnimations();
    layer()->setOpacity(presented.opacity);
    layer()->setValue(QStringLiteral("transform.scale"), presented.transform.scaleX);
    setAnchorPointKeepingFrame(layer(), QPointF(0.5, 0.5));

    Animation hide = kept(Animation::group(
        {Animation::basic(QStringLiteral("opacity"), presented.opacity, 0.0, kHideDuration),
         Animation::basic(QStringLiteral("transform.scale"), presented.transform.scaleX, kHiddenScale, kHideDuration)},
        kHideDuration));
    QPointer<AnimatedImageView> self(this);
    hide.didStop = [self, generation](bool) {
        if (self)
            self->animationDidStop(true, generation);
    };
    layer()->addAnimation(std::move(hide), QStringLiteral("hide"));
}

void AnimatedImageView::animationDidStop(bool hideEnded, quint64 generation) {
    if (generation != generation_)
        return;
    layer()->removeAllAnimations();
    if (hideEnded) {
        layer()->setOpacity(0.0);
        layer()->setValue(QStringLiteral("transform.scale"), kHiddenScale);
        showCurrentImage();
    } else {
        layer()->setOpacity(1.0);
        layer()->setValue(QStringLiteral("transform.scale"), 1.0);
    }
}

void AnimatedImageView::showStateAtOnce() {
    ++generation_; // an ending animation no longer counts
    layer()->removeAllAnimations();
    layer()->setOpacity(1.0);
    layer()->setValue(QStringLiteral("transform.scale"), 1.0);
    const std::optional<QImage>& next = state == StateValue::on ? onImage : offImage;
    if (next)
        setImage(*next);
}

void AnimatedImageView::showCurrentImage() {
    setAnchorPointKeepingFrame(layer(), QPointF(0.5, 0.5));
    const std::optional<QImage>& next = state == StateValue::on ? onImage : offImage;
    if (next)
        setImage(*next);

    Animation fadeIn = Animation::basic(QStringLiteral("opacity"), 0.0, 1.0, kShowDuration);
    Animation grow = Animation::basic(QStringLiteral("transform.scale"), kHiddenScale, 1.0, kShowDuration);
    grow.timing = TimingFunction::spring(kShowSpring);
    Animation show = kept(Animation::group({fadeIn, grow}, kShowDuration));
    show.beginDelay = kShowDelay;
    const quint64 generation = generation_;
    QPointer<AnimatedImageView> self(this);
    show.didStop = [self, generation](bool) {
        if (self)
            self->animationDidStop(false, generation);
    };
    layer()->addAnimation(std::move(show), QStringLiteral("show"));
}

} // namespace zv
