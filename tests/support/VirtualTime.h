#pragma once

#include "platform/foundation/VirtualScheduler.h"

#include <QAnimationDriver>
#include <chrono>
#include <memory>

namespace zv::test {

// Virtual time for tests: a VirtualScheduler whose advance() also steps Qt's
// animations (QPropertyAnimation, QVariantAnimation and everything built on
// the animation timer), frame by frame, on the same virtual clock.
class VirtualTime {
public:
    VirtualTime();
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    VirtualScheduler& scheduler() { return scheduler_; }
    void advance(std::chrono::milliseconds duration) { scheduler_.advance(duration); }
    void runPending() { scheduler_.runPending(); }

private:
    class Driver;
    VirtualScheduler scheduler_;
    std::unique_ptr<Driver> driver_;
};

} // namespace zv::test
