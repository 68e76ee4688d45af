#include "tests/support/VirtualTime.h"

#include <QCoreApplication>

namespace zv::test {

class VirtualTime::Driver final : public QAnimationDriver {
public:
    explicit Driver(VirtualScheduler& scheduler) : scheduler_(scheduler) {}
    // Qt's animation timer reads this as time since the driver started; the
    // driver restarts whenever animations begin again after an idle spell.
    qint64 elapsed() const override { return scheduler_.monotonic().count() - startedAt_; }
    // Like a display's frame clock, it ticks only while animations run: a tick
    // of an idle timer would start it with a stale reference time.
    void step() {
        if (isRunning())
            advance();
    }

protected:
    void start() override {
        startedAt_ = scheduler_.monotonic().count();
        QAnimationDriver::start();
    }
    void stop() override { QAnimationDriver::stop(); }

private:
    VirtualScheduler& scheduler_;
    qint64 startedAt_ = 0;
};

VirtualTime::VirtualTime() : driver_(std::make_unique<Driver>(scheduler_)) {
    driver_->install();
    scheduler_.setStepObserver([this](std::chrono::milliseconds) {
        // Animations started since the last step register with the timer
        // through queued events, in two rounds (the animation timer, then the
        // unified timer that starts this driver); deliver them first.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        driver_->step();
    });
}

VirtualTime::~VirtualTime() {
    scheduler_.setStepObserver(nullptr);
    driver_->uninstall();
}

} // namespace zv::test
