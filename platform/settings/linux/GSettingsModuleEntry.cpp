// The entry point of the GSettings module: the application loads it the first
// time it reads a desktop setting, so start-up does not load GIO.
#include "platform/settings/linux/GSettingsStore.h"

extern "C" Q_DECL_EXPORT zv::DesktopSettings* zv_gsettings_store_new(zv::Scheduler& scheduler) {
    return new zv::GSettingsStore(scheduler);
}
