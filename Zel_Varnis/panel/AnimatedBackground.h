#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>

class QVariantAnimation;
class QWidget;

namespace zv {

// The background colour of one widget, changed at once or animated from the
// colour shown now; the widget paints it (color()) and is repainted on every step.
class AnimatedBackground : public QObject {
    Q_OBJECT
public:
    explicit AnimatedBackground(QWidget* widget);
    ~AnimatedBackground() override;

    QColor color() const { return color_; }
    // The colour the running animation ends on, or the current colour.
    QColor targetColor() const { return target_; }
    void setColor(const QColor& color);
    void animateTo(const QColor& color, std::chrono::milliseconds duration);

private:
    QPointer<QWidget> widget_;
    QColor color_ = QColor(0, 0, 0, 0);
    QColor target_ = QColor(0, 0, 0, 0);
    std::unique_ptr<QVariantAnimation> animation_;
};

} // namespace zv
