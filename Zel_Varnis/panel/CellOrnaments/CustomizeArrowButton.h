#pragma once

#include "Zel_Varnis/core/StateValue.h"
#include "platform/foundation/Scheduler.h"
#include "platform/layers/LayerView.h"

#include <QMetaObject>
#include <functional>
#include <optional>

namespace zv {

class Layer;

// The caret at the right of a switch row with an option list: shown when the
// pointer enters the row, hidden when it leaves, and a click opens or closes
// the list (the caret turns half a turn, its background takes the accent).
class CustomizeArrowButton : public LayerView {
    Q_OBJECT
public:
    explicit CustomizeArrowButton(QWidget* parent = nullptr);
    ~CustomizeArrowButton() override;

    Layer* backgroundLayer() const { return backgroundLayer_; }
    Layer* imageLayer() const { return imageLayer_; }
    // Run after each click; the row sets it.
    std::function<void()> arrowCallback;
    // On while the option list is open.
    StateValue state() const { return state_; }

    void reset();
    // Two stages: the background then the caret when appearing, the caret then
    // the background when disappearing, the second 0.1 s after the first.
    void show(bool appear, bool animated);
    using QWidget::show;
    void animateBackground(bool appear, bool animated, std::function<void(bool)> completion = {});
    void animateCaret(bool appear, bool animated, std::function<void(bool)> completion = {});
    void toggleExpanded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void layoutSublayers() override;

private:
    void setup();
    void updateBackgroundColor();
    void setupCaretImage();
    void cancelSecondStage();
    double stageDuration() const;

    Layer* backgroundLayer_;
    Layer* imageLayer_;
    StateValue state_ = StateValue::off;
    std::optional<TimerId> timer_;
    Scheduler* timerScheduler_ = nullptr;
    // Only the latest show or hide may finish: an earlier one's completion
    // must not hide the arrow a later one shows.
    quint64 latestRequest_ = 0;
};

} // namespace zv
