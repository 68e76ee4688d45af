#include "tests/support/VirtualTime.h"

#include <QCoreApplication>

namespace zv::test {

class VirtualTime::Driver final : public QAnimationDriver {
public:
    explicit Driver(VirtualScheduler& scheduler) : scheduler_(scheduler) {}
    qint64 elapsed() const override { return scheduler_.monotonic().count(); }
    void step() { advance(); }

protected:
    void start() override { QAnimationDriver::start(); }
    void stop() override { QAnimationDriver::stop(); }

private:
    VirtualScheduler& scheduler_;
};

VirtualTime::VirtualTime() : driver_(std::make_unique<Driver>(scheduler_)) {
    driver_->install();
    scheduler_.setStepObserver([this](std::chrono::milliseconds) {
        // Animations started since the last step register with the timer
        // through queued events; deliver them first.
        QCoreApplication::sendPostedEvents();
        driver_->step();
    });
}

VirtualTime::~VirtualTime() {
    scheduler_.setStepObserver(nullptr);
    driver_->uninstall();
}

} // namespace zv::test
