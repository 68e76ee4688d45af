#include "Zel_Varnis/switches/system/EventTapManager.h"

#include "platform/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"

namespace zv {

EventTapManager& EventTapManager::shared() {
    static EventTapManager manager;
    return manager;
}

void EventTapManager::createTap(std::function<void(bool locked)> done, Purpose purpose) {
    if (machPort) {
        machPort->release();
        machPort.reset();
    }
    purpose_ = purpose;
    pending_ = true;
    tryGrab(++generation_, kGrabRetries, std::move(done));
}

void EventTapManager::tryGrab(unsigned generation, int triesLeft, std::function<void(bool)> done) {
    Environment& env = Environment::current();
    std::unique_ptr<KeyboardGrab> grab = env.require<KeyboardBlocker>().grabKeyboard();
    if (grab) {
        pending_ = false;
        machPort = std::move(grab);
        if (done)
            done(true);
        return;
    }
    if (triesLeft <= 0) {
        pending_ = false;
        logError(QStringLiteral("Create tap failed"));
        if (done)
            done(false);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    env.scheduler->after(std::chrono::milliseconds(kGrabRetryMs), [this, alive, generation, triesLeft, done] {
        if (!alive.expired() && generation == generation_ && pending_)
            tryGrab(generation, triesLeft - 1, done);
    });
}

void EventTapManager::disableTap(bool reportWhenAlreadyDisabled) {
    ++generation_;
    pending_ = false;
    if (machPort) {
        machPort->release();
        machPort.reset();
        logDebug(QStringLiteral("Disable tap successfully"));
    } else if (reportWhenAlreadyDisabled) {
        logDebug(QStringLiteral("Tap is already disabled"));
    }
}

} // namespace zv
