#include "platform/layers/ValueAnimator.h"

#include "platform/layers/AnimationClock.h"
#include "platform/layers/Transaction.h"

namespace zv {

QPointer<ValueAnimator> ValueAnimator::animate(QObject* target, double from, double to,
                                               std::function<void(double)> apply) {
    if (!Transaction::animatesChanges()) {
        apply(to);
        return nullptr;
    }
    auto* animator = new ValueAnimator(target, from, to, std::move(apply));
    animator->apply_(from);
    animator->clock_->start();
    return animator;
}

ValueAnimator::ValueAnimator(QObject* target, double from, double to, std::function<void(double)> apply)
    : QObject(target), from_(from), to_(to), duration_(Transaction::animationDuration()), apply_(std::move(apply)),
      group_(Transaction::currentGroup()) {
    const TimingFunction timing = Transaction::animationTiming();
    progress_ = [timing](double elapsed, double duration) { return timing.progress(elapsed, duration); };
    if (group_)
        group_->animationBegan();
    clock_ = new AnimationClock(
        duration_, [this] { tick(); }, [this] { end(true); }, this);
}

void ValueAnimator::tick() {
    if (!ended_)
        apply_(from_ + (to_ - from_) * progress_(clock_->elapsedSeconds(), duration_));
}

void ValueAnimator::stop() {
    end(false);
}

void ValueAnimator::end(bool applyEnd) {
    if (ended_)
        return;
    ended_ = true;
    clock_->disconnect();
    clock_->stop();
    if (applyEnd)
        apply_(to_);
    auto group = std::move(group_);
    deleteLater();
    if (group)
        group->animationEnded();
}

} // namespace zv
