#include "platform/security/ProcessHardening.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zv {
namespace {

// Whoever starts the application must not be able to point it at plugins of
// their own: the privileged helper trusts the process.
TEST(ProcessHardening, PluginPathsFromTheEnvironmentAndCommandLineAreDropped) {
    const std::vector<const char*> dropped{"QT_PLUGIN_PATH",     "QT_QPA_PLATFORM_PLUGIN_PATH",
                                           "GIO_EXTRA_MODULES",  "GIO_MODULE_DIR",
                                           "GTK_MODULES",        "GTK3_MODULES",
                                           "GTK_PATH",           "GTK_EXE_PREFIX",
                                           "GTK_IM_MODULE_FILE", "GDK_PIXBUF_MODULE_FILE"};
    for (const char* variable : dropped)
        qputenv(variable, "/tmp/elsewhere");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");

    std::vector<std::string> given{"zelvarnis",          "-platformpluginpath",  "/tmp/a", "-platform",
                                   "offscreen",          "--platformpluginpath", "/tmp/b", "-reverse",
                                   "-platformpluginpath"};
    std::vector<char*> argv;
    for (std::string& argument : given)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(given.size());
    ProcessHardening::ignorePluginPathsFromOutside(argc, argv.data());

    std::vector<std::string> kept(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(kept, (std::vector<std::string>{"zelvarnis", "-platform", "offscreen", "-reverse"}));
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
    for (const char* variable : dropped)
        EXPECT_FALSE(qEnvironmentVariableIsSet(variable)) << variable;
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), platform) << "a platform is named, not loaded from a path";
}

} // namespace
} // namespace zv
