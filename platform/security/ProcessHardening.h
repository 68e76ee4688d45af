#pragma once

namespace zv {

// What each of our signed programs does first: it makes itself non-dumpable,
// which keeps other processes of the same user from tracing it or reading and
// writing its memory, and is what the privileged helper requires of a client.
class ProcessHardening {
public:
    static void makeNonDumpable();

    // Before the application object exists: plugin and module folders named
    // in the environment (Qt's, GIO's) or on the command line
    // (-platformpluginpath) are dropped, so nobody who can start the
    // application can run code in a process the privileged helper trusts.
    // Qt and GIO then load from their own installed folders.
    static void ignorePluginPathsFromOutside(int& argc, char** argv);
};

} // namespace zv
