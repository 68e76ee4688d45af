#pragma once

namespace zv {

class SwitchRegistry;

// Makes the system switches known to the registry by their class names.
void registerSystemSwitches(SwitchRegistry& registry);

} // namespace zv
