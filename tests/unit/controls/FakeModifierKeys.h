#pragma once

#include "platform/layers/ModifierKeys.h"

namespace zv::test {

// Modifier keys held by the test.
class FakeModifierKeys final : public ModifierKeys {
public:
    Qt::KeyboardModifiers held;
    Qt::KeyboardModifiers modifiers() const override { return held; }
};

} // namespace zv::test
