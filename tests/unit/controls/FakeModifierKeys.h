#pragma once

#include "platform/layers/ModifierKeys.h"

namespace zv::test {

// Modifier keys held (and Caps Lock) by the test.
class FakeModifierKeys final : public ModifierKeys {
public:
    Qt::KeyboardModifiers held;
    bool capsLock = false;
    Qt::KeyboardModifiers modifiers() const override { return held; }
    bool capsLockOn() const override { return capsLock; }
};

} // namespace zv::test
