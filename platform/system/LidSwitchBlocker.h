#pragma once

#include <QString>
#include <functional>

namespace zv {

// Keeps closing the lid from suspending the machine while held.
class LidSwitchBlocker {
public:
    using Completion = std::function<void(bool held, const QString& why)>;

    virtual ~LidSwitchBlocker() = default;
    // Takes the block unless held already; the completion runs on the main
    // thread, never inside the call, with whether it is held and else why not.
    virtual void hold(Completion completion) = 0;
    // Gives it back at once (also one still being asked for).
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
};

} // namespace zv
