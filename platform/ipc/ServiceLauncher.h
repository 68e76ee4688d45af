#pragma once

#include "platform/ipc/Connection.h"

#include <QString>
#include <chrono>

namespace zv::ipc {

// Starts a service as a child process on a private socket pair: the child
// finds its end as descriptor kChildDescriptor, the caller gets a connection
// on the other. The child process belongs to the connection: releasing the
// connection ends the child, and the child's end invalidates the connection.
class ServiceLauncher {
public:
    static constexpr int kChildDescriptor = 3;

    // Nothing when the program is not an executable file or the socket pair
    // cannot be made. Never waits for the child: a child that fails to start
    // invalidates the connection later.
    static Connection* launch(const QString& program, const Interface& exported, const Interface& remote,
                              ConnectionOptions options, Scheduler& scheduler, QString* error);
    // The process id of the service behind a launched connection; 0 when unknown.
    static qint64 processId(const Connection* connection);
    // Lets the service end on its own: the connection closes once what was
    // sent has gone out, so the child reads every call before it sees the end
    // and quits. The connection and the child's process are then kept by the
    // keeper until the child has ended; one still running after the grace is
    // killed.
    static void end(Connection* connection, QObject& keeper, Scheduler& scheduler, std::chrono::milliseconds grace);
    // Waits, at most the limit, for the children that the keeper still holds
    // to end; for the owner's last moments, when no event loop runs any more.
    static void waitForEnded(QObject& keeper, std::chrono::milliseconds limit);
};

} // namespace zv::ipc
