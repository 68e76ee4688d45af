#include "platform/layers/AnimationClock.h"

#include <algorithm>
#include <cmath>

namespace zv {

AnimationClock::AnimationClock(double seconds, std::function<void()> onTick, std::function<void()> onEnd,
                               QObject* parent)
    : QAbstractAnimation(parent), durationMs_(static_cast<int>(std::lround(std::max(seconds, 0.0) * 1000.0))),
      onTick_(std::move(onTick)) {
    // finished is emitted only when the time runs out, not when stopped.
    connect(this, &QAbstractAnimation::finished, this, [end = std::move(onEnd)] { end(); });
}

void AnimationClock::updateCurrentTime(int) {
    if (onTick_)
        onTick_();
}

} // namespace zv
