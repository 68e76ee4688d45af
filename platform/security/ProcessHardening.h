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

    // Before the application object exists: plugin and module folders named
    // in the environment (Qt's, GIO's, GTK's) or on the command line
    // (-platformpluginpath) are dropped, so nobody who can start the
    // application can run code in a process the privileged helper trusts.
    // Qt, GIO and GTK then load from their own installed folders.
    static void ignorePluginPathsFromOutside(int& argc, char** argv);

    // Qt also loads plugins from folders beside the executable and reads a
    // qt.conf there; our executables' folder holds only programs. Something
    // else there (a copy of the program in a folder of someone's own) is the
    // reason returned, and the program does not start.
    static std::optional<QString> pluginsBesideExecutable();
};

} // namespace zv
