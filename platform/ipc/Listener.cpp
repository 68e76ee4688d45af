#include "platform/ipc/Listener.h"

#include "platform/ipc/UnixServer.h"

#include <QFile>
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
      server_(new UnixServer(this)) {
    connect(server_, &UnixServer::pending, this, &Listener::acceptPending);
}

Listener::~Listener() = default;

bool Listener::listen(const QString& path, QString* error) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a socket").arg(path);
            return false;
        }
        ::unlink(QFile::encodeName(path).constData());
    }
    return server_->listen(path, error);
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
    return server_->adopt(kFirstActivatedDescriptor, error);
}

void Listener::acceptPending() {
    // What is left waiting keeps the socket readable: the loop comes back for
    // it once it has handled whatever else is due.
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
        const int descriptor = server_->accept();
        if (descriptor < 0)
            return;
        if (admission_ && !admission_(PeerCredentials::ofSocket(descriptor, false))) {
            ::close(descriptor);
            continue;
        }
        auto* connection = new Connection(descriptor, exported_, remote_, options_, scheduler_);
        if (!delegate_ || !delegate_(connection)) {
            connection->invalidate();
            connection->deleteLater();
        }
    }
}

} // namespace zv::ipc
