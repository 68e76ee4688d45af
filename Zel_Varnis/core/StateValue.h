#pragma once

namespace zv {

// A control's state: off, on, or mixed (neither).
enum class StateValue : int { off = 0, on = 1, mixed = -1 };

} // namespace zv
