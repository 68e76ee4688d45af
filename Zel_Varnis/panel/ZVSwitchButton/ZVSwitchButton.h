#pragma once

#include "Zel_Varnis/core/StateValue.h"
#include "platform/layers/LayerView.h"

#include <QColor>
#include <QMetaObject>

namespace zv {

class Layer;

// The on/off pill at the right end of a switch row. On: filled with the accent
// colour, a thin white bar at the right. Off: a neutral fill, a white ring at
// the left. A change grows the new fill as a circle out of a top corner while
// the knob turns from ring into bar or back.
class ZVSwitchButton : public LayerView {
    Q_OBJECT
    Q_PROPERTY(QColor offStateLightBackgroundColor MEMBER offStateLightBackgroundColor)
    Q_PROPERTY(QColor offStateDarkBackgroundColor MEMBER offStateDarkBackgroundColor)
    Q_PROPERTY(double switchAnimationDuration MEMBER switchAnimationDuration)
    Q_PROPERTY(double switchAnimationSlowModeDuration MEMBER switchAnimationSlowModeDuration)
public:
    explicit ZVSwitchButton(QWidget* parent = nullptr);
    ~ZVSwitchButton() override;

    Layer* indicatorLayer() const { return indicatorLayer_; }
    Layer* onMaskLayer() const { return onMaskLayer_; }
    Layer* offMaskLayer() const { return offMaskLayer_; }

    QColor offStateLightBackgroundColor;
    QColor offStateDarkBackgroundColor;
    double switchAnimationDuration = 0.5;
    double switchAnimationSlowModeDuration = 3.0;

    // Only stores the value: no layer change, no action.
    StateValue state() const { return state_; }
    void setState(StateValue state) { state_ = state; }
    int animationCount() const { return animationCount_; }

    // Called by the view factory once the control is built.
    void awakeFromNib();
    // Moves knob and fills to the look of the state.
    void updateLayers(bool animated);
    // Shows the value and sends the action, only when it is not already shown.
    void setOn(bool on);
    // Does what a click does; false (and nothing) while the control is disabled.
    bool accessibilityPerformPress();

signals:
    // The control's action, sent once for each change the user makes.
    void action();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setup();
    void drawRect();
    // The layout is written in y-up coordinates; this turns a rectangle of it
    // into the widget's own.
    QRectF fromYUp(const QRectF& rect) const;

    Layer* indicatorLayer_;
    Layer* onMaskLayer_;
    Layer* offMaskLayer_;
    bool initStateSetupDone_ = false;
    StateValue state_ = StateValue::off;
    int animationCount_ = 0;
    QMetaObject::Connection appearanceConnection_;
};

} // namespace zv
