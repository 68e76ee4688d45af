#include "platform/security/ProcessHardening.h"

#include "platform/foundation/Log.h"

#include <QByteArrayList>
#include <QFile>
#include <QStringList>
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

namespace {

// Each names folders or files to load code from.
constexpr const char* kDroppedVariables[] = {
    // Qt's and GIO's plugin folders.
    "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "GIO_EXTRA_MODULES", "GIO_MODULE_DIR",
    // GTK's, which come in when Qt's GTK platform theme is the desktop's
    // choice: its modules, their folders and the loader lists for input
    // methods and images.
    "GTK_MODULES", "GTK3_MODULES", "GTK_PATH", "GTK_EXE_PREFIX", "GTK_IM_MODULE_FILE", "GDK_PIXBUF_MODULE_FILE",
    // The graphics loaders': EGL and GLX vendor libraries, Mesa's drivers,
    // Vulkan drivers and layers, GBM back-ends.
    "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS", "__GLX_VENDOR_LIBRARY_NAME", "LIBGL_DRIVERS_PATH",
    "LIBGL_DRIVERS_DIR", "VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_LAYER_PATH", "VK_ADD_LAYER_PATH",
    "GBM_BACKENDS_PATH"};

// A platform is a plugin name, optionally followed by ":" and its options.
bool shippedPlatform(const QByteArray& platform) {
    const qsizetype options = platform.indexOf(':');
    const QByteArray name = (options < 0 ? platform : platform.left(options)).trimmed();
    for (const char* shipped : ProcessHardening::kPlatforms) {
        if (name == shipped)
            return true;
    }
    return false;
}

// Qt tries the platforms of a ";"-separated list in turn: keeps the shipped ones.
QByteArray shippedPlatforms(const QByteArray& list) {
    QByteArrayList kept;
    for (const QByteArray& platform : list.split(';')) {
        if (shippedPlatform(platform))
            kept << platform;
    }
    return kept.join(';');
}

bool isOption(const char* argument, const char* option) {
    // Qt reads "--option" as "-option".
    return std::strcmp(argument, option) == 0 || (argument[0] == '-' && std::strcmp(argument + 1, option) == 0);
}

} // namespace

void ProcessHardening::ignorePluginPathsFromOutside(int& argc, char** argv) {
    QStringList dropped;
    for (const char* variable : kDroppedVariables) {
        if (qEnvironmentVariableIsSet(variable)) {
            dropped << QLatin1String(variable);
            qunsetenv(variable);
        }
    }
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
        const QByteArray kept = shippedPlatforms(platforms);
        if (kept != platforms) {
            dropped << QStringLiteral("QT_QPA_PLATFORM=%1").arg(QString::fromLocal8Bit(platforms));
            if (kept.isEmpty())
                qunsetenv("QT_QPA_PLATFORM");
            else
                qputenv("QT_QPA_PLATFORM", kept);
        }
    }
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const bool pluginPath = isOption(argv[i], "-platformpluginpath");
        const bool platform = isOption(argv[i], "-platform");
        if (pluginPath || (platform && (i + 1 >= argc || !shippedPlatform(argv[i + 1])))) {
            dropped << QStringLiteral("%1 %2").arg(QString::fromLocal8Bit(argv[i]),
                                                   i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString());
            ++i; // and its value
            continue;
        }
        argv[kept++] = argv[i];
    }
    if (kept < argc)
        argv[kept] = nullptr;
    argc = kept;
    if (!dropped.isEmpty())
        logDefault(
            QStringLiteral("Ignored what would load code from elsewhere: %1").arg(dropped.join(QStringLiteral(", "))),
            QStringLiteral("security"));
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
