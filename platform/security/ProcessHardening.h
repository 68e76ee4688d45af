#pragma once

#include <QString>
#include <optional>

namespace zv {

// What each of our signed programs does first: it makes itself non-dumpable,
// which keeps other processes of the same user from tracing it or reading and
// writing its memory, and is what the privileged helper requires of a client.
class ProcessHardening {
public:
    static void makeNonDumpable();

    // Before the application object exists, in every signed program: plugin
    // and module folders named in the environment (Qt's, GIO's, GTK's) or on
    // the command line (-platformpluginpath) are dropped, and so are the
    // graphics loaders' variables (EGL, GLX, Mesa, Vulkan, GBM), which name
    // libraries to load; Qt's platform plugin (QT_QPA_PLATFORM, -platform)
    // may only be one the application ships with (kPlatforms). Nobody who
    // can start the program can then run code in a process the privileged
    // helper trusts: Qt, GIO, GTK and the graphics loaders load from their
    // own installed folders. What was dropped is logged, in one line.
    static void ignorePluginPathsFromOutside(int& argc, char** argv);
    static constexpr const char* kPlatforms[] = {"xcb", "wayland", "offscreen", "minimal"};

    // Qt also loads plugins from folders beside the executable and reads a
    // qt.conf there; our executables' folder holds only programs. Something
    // else there (a copy of the program in a folder of someone's own) is the
    // reason returned, and the program does not start.
    static std::optional<QString> pluginsBesideExecutable();
};

} // namespace zv
