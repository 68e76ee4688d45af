#pragma once

#include <QString>

namespace zv {

// Where the simulated parts of the system keep their state, shared by the
// application, the helper, the display-colour service and the simulated tools.
namespace SimulatedSystem {

// Preference domains, the application's and the other applications' alike:
// $ZELVARNIS_PREFERENCES_DIR, else $XDG_CONFIG_HOME/zelvarnis/Preferences.
QString preferencesDirectory();
// State of simulated devices and settings (power settings, display colour, ...):
// $ZELVARNIS_SYSTEM_ROOT, else $XDG_STATE_HOME/zelvarnis/system.
QString stateDirectory();
// The simulated tools inside the bundle: <bundle>/libexec/sim.
QString toolsDirectory(const QString& bundleRoot);

} // namespace SimulatedSystem
} // namespace zv
