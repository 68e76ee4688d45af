#include "platform/ipc/Listener.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::ipc {
namespace {
constexpr int kFirstActivatedDescriptor = 3; // SD_LISTEN_FDS_START
}

Listener::Listener(const Interface& exported, const Interface& remote, ConnectionOptions options, Scheduler& scheduler,
                   QObject* parent)
    : QObject(parent), exported_(exported), remote_(remote), options_(options), scheduler_(scheduler),
      server_(new QLocalServer(this)) {
    connect(server_, &QLocalServer::newConnection, this, &Listener::acceptPending);
}

Listener::~Listener() = default;

bool Listener::listen(const QString& path, QString* error) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a socket").arg(path);
            return false;
        }
        QLocalServer::removeServer(path);
    }
    if (!server_->listen(path)) {
        *error = server_->errorString();
        return false;
    }
    return true;
}

bool Listener::adoptActivatedSocket(QString* error) {
    bool pidOk = false;
    bool countOk = false;
    const qint64 pid = qEnvironmentVariable("LISTEN_PID").toLongLong(&pidOk);
    const int count = qEnvironmentVariable("LISTEN_FDS").toInt(&countOk);
    if (!pidOk || !countOk || pid != ::getpid() || count < 1) {
        *error = QStringLiteral("No socket was passed by the service manager");
        return false;
    }
    // The variables are meant for this process alone, not for its children.
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    if (!server_->listen(kFirstActivatedDescriptor)) {
        *error = server_->errorString();
        return false;
    }
    return true;
}

void Listener::acceptPending() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        const int descriptor = static_cast<int>(socket->socketDescriptor());
        const int owned = descriptor >= 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
        socket->abort();
        socket->deleteLater();
        if (owned < 0)
            continue;
        auto* connection = new Connection(owned, exported_, remote_, options_, scheduler_);
        if (!delegate_ || !delegate_(connection)) {
            connection->invalidate();
            connection->deleteLater();
        }
    }
}

} // namespace zv::ipc
