#pragma once

#include "Zel_Varnis/core/SwitchDescriptor.h"

#include <QString>

namespace zv {

// What the preferences' rows show of a switch: its name, or "No Name"...
QString switchRowTitle(const SwitchDescriptor& row);
// ...and the name of its "on" icon, empty when it has none.
QString switchRowImageName(const SwitchDescriptor& row);

} // namespace zv
