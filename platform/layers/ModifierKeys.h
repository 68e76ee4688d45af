#pragma once

#include <Qt>

namespace zv {

// Where the controls learn which modifier keys are held (Shift slows their
// animations down). The application uses the keyboard state of the event being
// handled; a test provides its own source through the environment.
class ModifierKeys {
public:
    virtual ~ModifierKeys() = default;
    virtual Qt::KeyboardModifiers modifiers() const = 0;
    // Caps Lock is a lock, not a modifier the toolkit reports with the others.
    virtual bool capsLockOn() const = 0;

    // The environment's source when it provides one, else the application's.
    static Qt::KeyboardModifiers current();
    static bool isShiftDown() { return current().testFlag(Qt::ShiftModifier); }
    static bool isCapsLockOn();
};

// Caps Lock as the X server reports it now; false without X11.
bool x11CapsLockOn();

} // namespace zv
