#pragma once

#include <QString>

class QDBusConnection;

namespace zv {

// The desktop session's message bus, when the session has one. A session
// without a bus address has none: asking libdbus or GIO for it anyway starts
// one of our own (dbus-launch and a dbus-daemon on the X display) that
// outlives the application, so nothing here ever does.
class SessionBus {
public:
    // What a facility that needs the bus says without one.
    static constexpr const char* kMissingReason = "no session bus";

    // First thing in main, before any thread or child process: without an
    // address, the environment says the bus is disabled, so that neither Qt
    // nor GIO in this process nor any program it starts launches one.
    static void keepFromAutolaunching();
    // Whether the session has a bus to connect to.
    static bool exists();
    // The session bus, or, without one, a connection that is never connected.
    static QDBusConnection connection();
};

} // namespace zv
