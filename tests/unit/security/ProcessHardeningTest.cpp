#include "platform/security/ProcessHardening.h"
#include "platform/foundation/Log.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zv {
namespace {

// Whoever starts the application must not be able to point it at plugins or
// loaders' libraries of their own: the privileged helper trusts the process.
TEST(ProcessHardening, PluginPathsAndGraphicsLoadersFromTheEnvironmentAndCommandLineAreDropped) {
    const std::vector<const char*> dropped{"QT_PLUGIN_PATH",
                                           "QT_QPA_PLATFORM_PLUGIN_PATH",
                                           "GIO_EXTRA_MODULES",
                                           "GIO_MODULE_DIR",
                                           "GTK_MODULES",
                                           "GTK3_MODULES",
                                           "GTK_PATH",
                                           "GTK_EXE_PREFIX",
                                           "GTK_IM_MODULE_FILE",
                                           "GDK_PIXBUF_MODULE_FILE",
                                           "__EGL_VENDOR_LIBRARY_FILENAMES",
                                           "__EGL_VENDOR_LIBRARY_DIRS",
                                           "__GLX_VENDOR_LIBRARY_NAME",
                                           "LIBGL_DRIVERS_PATH",
                                           "LIBGL_DRIVERS_DIR",
                                           "VK_ICD_FILENAMES",
                                           "VK_DRIVER_FILES",
                                           "VK_LAYER_PATH",
                                           "VK_ADD_LAYER_PATH",
                                           "GBM_BACKENDS_PATH"};
    for (const char* variable : dropped)
        qputenv(variable, "/tmp/elsewhere");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");

    std::vector<std::string> given{
        "zelvarnis", "-platformpluginpath", "/tmp/a",     "-platform",  "offscreen", "--platformpluginpath", "/tmp/b",
        "-reverse",  "-platform",           "minimalegl", "--platform", "eglfs",     "-platformpluginpath"};
    std::vector<char*> argv;
    for (std::string& argument : given)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(given.size());
    LogCapture log;
    ProcessHardening::ignorePluginPathsFromOutside(argc, argv.data());

    std::vector<std::string> kept(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(kept, (std::vector<std::string>{"zelvarnis", "-platform", "offscreen", "-reverse"}));
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
    for (const char* variable : dropped)
        EXPECT_FALSE(qEnvironmentVariableIsSet(variable)) << variable;
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen") << "a platform the application ships with stays";
    EXPECT_EQ(log.count(QStringLiteral("Ignored")), 1) << "one line tells what was dropped";
    EXPECT_TRUE(log.contains(QStringLiteral("__EGL_VENDOR_LIBRARY_FILENAMES")));
    EXPECT_TRUE(log.contains(QStringLiteral("-platform minimalegl")));
    qputenv("QT_QPA_PLATFORM", platform);
}

TEST(ProcessHardening, OnlyThePlatformsTheApplicationShipsWithAreKept) {
    const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
    const std::pair<const char*, const char*> cases[] = {
        {"xcb", "xcb"},
        {"wayland", "wayland"},
        {"offscreen", "offscreen"},
        {"minimal:enable_fonts", "minimal:enable_fonts"},
        {"minimalegl", nullptr},
        {"eglfs", nullptr},
        {"xcb;minimalegl", "xcb"},
        {"vnc:size=800x600;wayland", "wayland"},
        {"xcbx", nullptr},
    };
    for (const auto& [given, kept] : cases) {
        qputenv("QT_QPA_PLATFORM", given);
        int argc = 1;
        std::string name = "zelvarnis";
        char* argv[] = {name.data(), nullptr};
        ProcessHardening::ignorePluginPathsFromOutside(argc, argv);
        if (kept)
            EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(kept)) << given;
        else
            EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) << given;
    }
    qputenv("QT_QPA_PLATFORM", saved);
}

} // namespace
} // namespace zv
