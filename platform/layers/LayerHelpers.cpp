/*
 * Convenience wrappers over Layer, Animation and Transaction. The animating helpers build an
 * animation from the presented value to the target that stays on the layer at its end. They set
 * the model value to the target with actions disabled, so that setter neither animates nor ends
 * anything, then add the animation under the key path itself. The anchor-point helpers move the
 * position by as much as the anchor moves on screen, so the layer stays where it is.
 */
#include "platform/layers/LayerHelpers.h"

#include "platform/layers/Layer.h"
#include "platform/layers/LayerView.h"
#include "platform/layers/Transaction.h"

namespace zv {
namespace {

// Starting from the presented value, not the model, lets an animation that replaces a running one
// continue from where the layer is drawn instead of jumping.
Animation keptAnimation(Layer* layer, const QString& keyPath, const QVariant& target, double duration) {
    Animation animation = Animation::basic(keyPath, layer->presentedValue(keyPath), target, duration);
    animation.removedOnCompletion = false;
    animation.fillForwards = true;
    return animation;
}

} // namespace

void animateInTransaction(double duration, const std::function<void()>& animations,
                          std::function<void(bool)> completion) {
    Transaction::begin();
    // The group calls the completion only after the commit below and after every animation counted
    // for it has ended, so it can run within commit itself when nothing is pending.
    if (completion)
        Transaction::setCompletionBlock([completion = std::move(completion)] { completion(true); });
    Transaction::setAnimationDuration(duration);
    animations();
    Transaction::commit();
}

void animateLayerInTransaction(Layer* layer, const QString& keyPath, const QVariant& target, double duration,
                               std::function<void()> completion) {
    if (!layer)
        return;
    Transaction::begin();
    // Built before setValue, because once the model holds the target and nothing animates, the
    // presented value would already equal the target and the animation would not move.
    Animation animation = keptAnimation(layer, keyPath, target, duration);
    if (completion)
        Transaction::setCompletionBlock(std::move(completion));
    // The model value first: set after the animation it would end it again.
    Transaction::setDisableActions(true);
    layer->setValue(keyPath, target);
    // Added inside this helper's own transaction, so it counts for that transaction's completion.
    layer->addAnimation(std::move(animation), keyPath);
    Transaction::commit();
}

void animateLayerValue(Layer* layer, const QString& keyPath, const QVariant& target,
                       std::function<void(bool finished)> didStop, double duration) {
    if (!layer)
        return;
    Animation animation = keptAnimation(layer, keyPath, target, duration);
    animation.didStop = std::move(didStop);
    Transaction::begin();
    Transaction::setDisableActions(true);
    layer->setValue(keyPath, target);
    // This inner transaction is committed before the animation is added, so the animation counts
    // for whatever transaction the caller has open rather than this one.
    Transaction::commit();
    layer->addAnimation(std::move(animation), keyPath);
}

void setAnchorPointKeepingFrame(Layer* layer, QPointF anchorPoint) {
    if (!layer)
        return;
    // The anchor's spot is mapped through the transform at both anchors; the translation cancels
    // in the difference. Example: size 100x40, identity, anchor (0.5, 0.5) to (0, 0) at position
    // (200, 100) gives oldPoint (50, 20), newPoint (0, 0), position (150, 80), the same top left
    // as before.
    const QSizeF size = layer->bounds().size();
    const QTransform transform = layer->transform().toQTransform();
    const QPointF newPoint = transform.map(QPointF(size.width() * anchorPoint.x(), size.height() * anchorPoint.y()));
    const QPointF oldPoint =
        transform.map(QPointF(size.width() * layer->anchorPoint().x(), size.height() * layer->anchorPoint().y()));
    const QPointF position = layer->position() - oldPoint + newPoint;
    layer->setAnchorPoint(anchorPoint);
    layer->setPosition(position);
}

void setAnchorPointKeepingFrame(QWidget* view, QPointF anchorPoint) {
    // qobject_cast yields null for any widget that is not a LayerView, so such a widget is left
    // alone.
    if (auto* layerView = qobject_cast<LayerView*>(view))
        setAnchorPointKeepingFrame(layerView->layer(), anchorPoint);
}

} // namespace zv
