#pragma once

#include "platform/desktop/KeyboardBlocker.h"

#include <functional>
#include <memory>

namespace zv {

// The keyboard lock shared by the keyboard-lock switch and screen cleaning:
// while machPort holds a grab, no key reaches any application.
class EventTapManager {
public:
    static constexpr int kGrabRetryMs = 50;
    static constexpr int kGrabRetries = 20; // a second in all

    // What the keyboard is taken for.
    enum class Purpose { keyboardLock, screenClean };

    static EventTapManager& shared();

    EventTapManager() = default;
    ~EventTapManager() { *alive_ = false; }
    EventTapManager(const EventTapManager&) = delete;
    EventTapManager& operator=(const EventTapManager&) = delete;

    // Takes the keyboard and keeps the grab in machPort. A grab kept before is
    // released first, so that at most one exists and the keyboard can always
    // be given back. While another grab holds the keyboard (the panel that is
    // closing, a shortcut's key not yet released) it tries again every 50 ms
    // for up to a second; then "Create tap failed" is logged and nothing is
    // kept. done, when given, runs on the main thread with whether it locked;
    // the first try answers before this returns.
    void createTap(std::function<void(bool locked)> done = {}, Purpose purpose = Purpose::keyboardLock);
    // Gives the keyboard back, and stops a take still trying. With nothing
    // kept, "Tap is already disabled" is logged when reportWhenAlreadyDisabled
    // is set.
    void disableTap(bool reportWhenAlreadyDisabled = true);
    bool isTapEnabled() const { return machPort != nullptr; }
    // A take is still trying.
    bool isTapPending() const { return pending_; }
    // The keyboard is held, or being taken, for that purpose.
    bool isTakenFor(Purpose purpose) const { return (machPort || pending_) && purpose_ == purpose; }

    std::unique_ptr<KeyboardGrab> machPort;

private:
    void tryGrab(unsigned generation, int triesLeft, std::function<void(bool)> done);

    unsigned generation_ = 0; // a newer take or a disable ends the tries of an older one
    bool pending_ = false;
    Purpose purpose_ = Purpose::keyboardLock;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // for the tries still scheduled
};

} // namespace zv
