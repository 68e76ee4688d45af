#include "platform/ipc/ServiceLauncher.h"

#include <QProcess>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zv::ipc {
namespace {
const char* const kProcessName = "zv_service_process";
}

Connection* ServiceLauncher::launch(const QString& program, const Interface& exported, const Interface& remote,
                                    ConnectionOptions options, Scheduler& scheduler, QString* error) {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    const int childEnd = fds[1];
    auto* process = new QProcess();
    process->setProgram(program);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setChildProcessModifier([childEnd] {
        // Runs in the child between fork and exec: async-signal-safe calls only.
        if (childEnd == kChildDescriptor)
            ::fcntl(childEnd, F_SETFD, 0);
        else
            ::dup2(childEnd, kChildDescriptor);
    });
    process->start(QIODevice::NotOpen);
    ::close(childEnd);
    if (!process->waitForStarted(10'000)) {
        *error = process->errorString();
        ::close(fds[0]);
        delete process;
        return nullptr;
    }
    auto* connection = new Connection(fds[0], exported, remote, options, scheduler);
    process->setParent(connection);
    process->setObjectName(QLatin1String(kProcessName));
    return connection;
}

qint64 ServiceLauncher::processId(const Connection* connection) {
    const auto* process = connection ? connection->findChild<QProcess*>(QLatin1String(kProcessName)) : nullptr;
    return process ? process->processId() : 0;
}

} // namespace zv::ipc
