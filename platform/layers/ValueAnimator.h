#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace zv {

class AnimationClock;
class TransactionGroup;

// Animates a plain value that is not a layer property (a window's opacity,
// say) with the open transaction's duration and timing, counting for its
// completion like a layer animation. Lives as a child of its target.
class ValueAnimator final : public QObject {
    Q_OBJECT
public:
    // Outside an animating transaction the end value is applied at once and
    // nothing is returned.
    static QPointer<ValueAnimator> animate(QObject* target, double from, double to, std::function<void(double)> apply);

    // Ends the animation where it is; for the transaction it counts as replaced.
    void stop();
    bool isRunning() const { return !ended_; }

private:
    ValueAnimator(QObject* target, double from, double to, std::function<void(double)> apply);
    void tick();
    void end(bool applyEnd);

    double from_;
    double to_;
    double duration_;
    std::function<double(double, double)> progress_;
    std::function<void(double)> apply_;
    std::shared_ptr<TransactionGroup> group_;
    AnimationClock* clock_ = nullptr;
    bool ended_ = false;
};

} // namespace zv
