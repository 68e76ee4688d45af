#include "platform/ipc/ServiceLauncher.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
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
    // A program that cannot run fails here; one that starts is not waited
    // for: calls queue on the socket until it reads them.
    const QFileInfo file(program);
    if (!file.isFile() || !file.isExecutable()) {
        *error = QStringLiteral("%1 is not an executable file").arg(program);
        return nullptr;
    }
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    const int childEnd = fds[1];
    auto* connection = new Connection(fds[0], exported, remote, options, scheduler);
    auto* process = new QProcess(connection);
    process->setObjectName(QLatin1String(kProcessName));
    process->setProgram(program);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([childEnd] {
        // Runs in the child between fork and exec: async-signal-safe calls only.
        if (childEnd == kChildDescriptor)
            ::fcntl(childEnd, F_SETFD, 0);
        else
            ::dup2(childEnd, kChildDescriptor);
    });
    QPointer<Connection> weakConnection(connection);
    QObject::connect(process, &QProcess::errorOccurred, connection, [weakConnection](QProcess::ProcessError failure) {
        // A service that never ran fails its pending calls as a broken one does.
        if (failure == QProcess::FailedToStart && weakConnection)
            weakConnection->invalidate();
    });
    // The service logs to our stdout and stderr and reads nothing on stdin.
    process->start(QIODevice::ReadOnly);
    ::close(childEnd);
    return connection;
}

qint64 ServiceLauncher::processId(const Connection* connection) {
    const auto* process = connection ? connection->findChild<QProcess*>(QLatin1String(kProcessName)) : nullptr;
    return process ? process->processId() : 0;
}

void ServiceLauncher::end(Connection* connection, QObject& keeper, Scheduler& scheduler,
                          std::chrono::milliseconds grace) {
    if (!connection)
        return;
    connection->finish();
    auto* process = connection->findChild<QProcess*>(QLatin1String(kProcessName));
    if (!process || process->state() == QProcess::NotRunning) {
        connection->deleteLater();
        return;
    }
    // The connection stays until the child is gone: it still sends what the
    // kernel has not taken yet, and owns the process.
    connection->setParent(&keeper);
    QObject::connect(process, &QProcess::finished, connection, &QObject::deleteLater);
    QPointer<QProcess> weakProcess(process);
    scheduler.after(grace, [weakProcess] {
        if (weakProcess && weakProcess->state() != QProcess::NotRunning)
            weakProcess->kill();
    });
}

void ServiceLauncher::waitForEnded(QObject& keeper, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    for (QProcess* process : keeper.findChildren<QProcess*>(QLatin1String(kProcessName)))
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
}

} // namespace zv::ipc
