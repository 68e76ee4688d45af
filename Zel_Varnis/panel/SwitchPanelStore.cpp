#include "Zel_Varnis/panel/SwitchPanelStore.h"

#include "platform/Environment.h"

namespace zv {

// Yields null when no environment is current or none provides a store.
SwitchPanelStore* currentPanelStore() {
    return Environment::hasCurrent() ? Environment::current().find<SwitchPanelStore>() : nullptr;
}

} // namespace zv
