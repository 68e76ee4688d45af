#pragma once

#include "Zel_Varnis/core/StatusMenuControl.h"

namespace zv::test {

// Counts the times a switch closed the panel.
class FakeStatusMenuControl final : public StatusMenuControl {
public:
    int cancelled = 0;
    void cancelTracking() override { ++cancelled; }
};

} // namespace zv::test
