#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"

#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButtonAccessible.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerHelpers.h"
#include "platform/layers/ModifierKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace zv {
namespace {
constexpr double kCornerRadius = 12.0;
const QRectF kKnobOff(4, 4, 16, 16);
const QRectF kKnobOn(34, 4, 4, 16);
} // namespace

ZVSwitchButton::ZVSwitchButton(QWidget* parent)
    : LayerView(parent), indicatorLayer_(new Layer), onMaskLayer_(new Layer), offMaskLayer_(new Layer) {
    const auto background = ColorAssets::named(QStringLiteral("controlBackgroundColor"));
    offStateLightBackgroundColor = background->light;
    offStateDarkBackgroundColor = background->dark;
    ZVSwitchButtonAccessible::install();
    setup();
}

ZVSwitchButton::~ZVSwitchButton() = default;

void ZVSwitchButton::setup() {
    layer()->setMasksToBounds(true);
    layer()->setCornerRadius(kCornerRadius);
    layer()->addSublayer(onMaskLayer_);
    layer()->addSublayer(offMaskLayer_);
    layer()->addSublayer(indicatorLayer_);
    onMaskLayer_->setCornerRadius(kCornerRadius);
    onMaskLayer_->setBackgroundColor(Appearance::current().accentColor());
    offMaskLayer_->setCornerRadius(kCornerRadius);
    indicatorLayer_->setBackgroundColor(Qt::transparent);
    indicatorLayer_->setBorderColor(Qt::white);
    indicatorLayer_->setBorderWidth(4);
    indicatorLayer_->setCornerRadius(8);
    for (Layer* mask : {onMaskLayer_, offMaskLayer_})
        mask->setFrame(QRectF());
    // The fills are re-read at the next drawing pass; ask for one.
    QPointer<ZVSwitchButton> self(this);
    appearanceConnection_ = connect(&Appearance::current(), &Appearance::changed, this, [self] {
        if (self)
            self->update();
    });
}

void ZVSwitchButton::awakeFromNib() {
    updateLayers(false);
}

QRectF ZVSwitchButton::fromYUp(const QRectF& r) const {
    return {r.x(), height() - r.y() - r.height(), r.width(), r.height()};
}

void ZVSwitchButton::updateLayers(bool animated) {
    const double duration =
        animated ? (ModifierKeys::isShiftDown() ? switchAnimationSlowModeDuration : switchAnimationDuration) : 0.0;
    const double h = height();
    const double w = width();
    const QRectF full = fromYUp(QRectF(-h, -h, 3.5 * h, 3.5 * h));
    const bool on = state_ == StateValue::on;

    // The new fill grows from its top corner (right for on, left for off) over
    // the old one, under the knob.
    Layer* grows = on ? onMaskLayer_ : offMaskLayer_;
    Layer* covered = on ? offMaskLayer_ : onMaskLayer_;
    grows->setZPosition(covered->zPosition() + 1);
    indicatorLayer_->setZPosition(grows->zPosition() + 1);
    setAnchorPointKeepingFrame(grows, on ? QPointF(1, 0) : QPointF(0, 0));

    QPointer<ZVSwitchButton> self(this);
    const QRectF collapsed = fromYUp(on ? QRectF(0, h, 0, 0) : QRectF(w, h, 0, 0));
    animateInTransaction(
        duration,
        [&] {
            ++animationCount_;
            indicatorLayer_->setFrame(fromYUp(on ? kKnobOn : kKnobOff));
            indicatorLayer_->setCornerRadius(on ? 2 : 8);
            grows->setFrame(full);
            grows->setCornerRadius(1.75 * h);
        },
        [self, covered, collapsed](bool) {
            if (!self)
                return;
            // Only after the last running change: an earlier one must not
            // collapse a fill that a later one still shows.
            if (--self->animationCount_ == 0) {
                covered->setFrame(collapsed);
                covered->setCornerRadius(0);
            }
        });
}

void ZVSwitchButton::setOn(bool on) {
    if ((on && state_ == StateValue::on) || (!on && state_ == StateValue::off))
        return;
    state_ = on ? StateValue::on : StateValue::off;
    updateLayers(true);
    emit action();
}

bool ZVSwitchButton::accessibilityPerformPress() {
    if (!isEnabled())
        return false;
    setOn(state_ != StateValue::on);
    return true;
}

void ZVSwitchButton::drawRect() {
    const Appearance& appearance = Appearance::current();
    onMaskLayer_->setBackgroundColor(appearance.accentColor());
    offMaskLayer_->setBackgroundColor(appearance.isDark() ? offStateDarkBackgroundColor : offStateLightBackgroundColor);
    if (!initStateSetupDone_) {
        initStateSetupDone_ = true;
        updateLayers(false);
    }
}

void ZVSwitchButton::paintEvent(QPaintEvent* event) {
    drawRect();
    LayerView::paintEvent(event);
}

void ZVSwitchButton::mousePressEvent(QMouseEvent* event) {
    // Only the primary button acts: another one may be asking for a menu.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Acts on the press itself; the release and any drag do nothing.
    event->accept();
    setOn(state_ != StateValue::on);
}

void ZVSwitchButton::keyPressEvent(QKeyEvent* event) {
    // Where the control takes the focus (a window's, not the panel's), Space
    // is its click.
    if (event->key() == Qt::Key_Space && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        !event->isAutoRepeat()) {
        event->accept();
        accessibilityPerformPress();
        return;
    }
    LayerView::keyPressEvent(event);
}

void ZVSwitchButton::changeEvent(QEvent* event) {
    LayerView::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        setAlphaValue(isEnabled() ? 1.0 : 0.5);
        // A disabled control lets clicks through to the row beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
    }
}

} // namespace zv
