#include "platform/security/ProcessHardening.h"

#include <QtGlobal>
#include <cstring>
#include <sys/prctl.h>

namespace zv {

void ProcessHardening::makeNonDumpable() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void ProcessHardening::ignorePluginPathsFromOutside(int& argc, char** argv) {
    for (const char* variable :
         {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "GIO_EXTRA_MODULES", "GIO_MODULE_DIR"})
        qunsetenv(variable);
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platformpluginpath") == 0 || std::strcmp(argv[i], "--platformpluginpath") == 0) {
            ++i; // and its value
            continue;
        }
        argv[kept++] = argv[i];
    }
    if (kept < argc)
        argv[kept] = nullptr;
    argc = kept;
}

} // namespace zv
