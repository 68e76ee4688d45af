#pragma once

#include <QPointF>
#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace zv {

class Layer;

// Runs the changes in one transaction of the given duration (seconds); the
// completion, when given, gets true once every animation begun there has ended.
void animateInTransaction(double duration, const std::function<void()>& animations,
                          std::function<void(bool)> completion = {});

// Animates the key path from its value on screen to the target in a
// transaction of its own; the animation stays on the layer at its end and the
// layer's model value becomes the target, so the layer keeps it afterwards.
void animateLayerInTransaction(Layer* layer, const QString& keyPath, const QVariant& target, double duration,
                               std::function<void()> completion = {});

// The same animation inside whatever transaction is open, reporting its end to
// `didStop` (true when it ran to the end).
void animateLayerValue(Layer* layer, const QString& keyPath, const QVariant& target,
                       std::function<void(bool finished)> didStop, double duration);

// Moves the anchor point without moving the layer on screen.
void setAnchorPointKeepingFrame(Layer* layer, QPointF anchorPoint);
// The same for a view's own layer; nothing for a widget without one.
void setAnchorPointKeepingFrame(QWidget* view, QPointF anchorPoint);

} // namespace zv
