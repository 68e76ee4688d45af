#include "platform/security/ProcessHardening.h"

#include <QFile>
#include <QtGlobal>
#include <cstring>
#include <dirent.h>
#include <limits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

void ProcessHardening::makeNonDumpable() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void ProcessHardening::ignorePluginPathsFromOutside(int& argc, char** argv) {
    // GTK's come in when Qt's GTK platform theme is the desktop's choice: its
    // modules, their folders and the loader lists for input methods and images.
    for (const char* variable :
         {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "GIO_EXTRA_MODULES", "GIO_MODULE_DIR", "GTK_MODULES",
          "GTK3_MODULES", "GTK_PATH", "GTK_EXE_PREFIX", "GTK_IM_MODULE_FILE", "GDK_PIXBUF_MODULE_FILE"})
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

std::optional<QString> ProcessHardening::pluginsBesideExecutable() {
    char executable[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length <= 0)
        return QStringLiteral("the program's own file cannot be found");
    QByteArray folder(executable, static_cast<qsizetype>(length));
    folder.truncate(folder.lastIndexOf('/') + 1);
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return QStringLiteral("the program's folder cannot be read");
    std::optional<QString> reason;
    constexpr int kMaxEntries = 4096;
    int seen = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        const bool isFolder = ::stat((folder + name).constData(), &info) == 0 && S_ISDIR(info.st_mode);
        if (isFolder || name == "qt.conf" || name == "qt6.conf" || ++seen > kMaxEntries) {
            reason = QStringLiteral("%1 is beside the program in %2, where only programs belong")
                         .arg(QFile::decodeName(name), QFile::decodeName(folder));
            break;
        }
    }
    ::closedir(listing);
    return reason;
}

} // namespace zv
