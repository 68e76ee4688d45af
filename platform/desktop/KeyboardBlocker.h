#pragma once

#include <memory>

namespace zv {

// A hold on the keyboard: while it is active, no key event reaches any other
// application. Releasing it (or destroying it) gives the keyboard back.
class KeyboardGrab {
public:
    virtual ~KeyboardGrab() = default;
    virtual void release() = 0;
    virtual bool isActive() const = 0;
};

// Takes the keyboard away from every application. Main thread only.
class KeyboardBlocker {
public:
    virtual ~KeyboardBlocker() = default;
    // Nothing when the keyboard cannot be taken.
    virtual std::unique_ptr<KeyboardGrab> grabKeyboard() = 0;
};

} // namespace zv
