#include "platform/desktop/SingleInstance.h"

#include "platform/foundation/Log.h"
#include "platform/ipc/UnixServer.h"
#include "platform/ipc/UnixStream.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zv {

SingleInstance::SingleInstance(QString socketPath) : socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString SingleInstance::defaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("zelvarnis.instance"));
}

namespace {

// Waits up to the time for the socket to be ready for the events.
bool waitFor(int descriptor, short events, int timeoutMs) {
    pollfd entry{descriptor, events, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready == 1 && (entry.revents & events);
}

} // namespace

bool SingleInstance::askOnce(const QString& socketPath) {
    const QByteArray path = QFile::encodeName(socketPath);
    struct sockaddr_un address {};
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof(address.sun_path))
        return false;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const auto ask = [&] {
        // A Unix-domain connect answers at once; a full queue (EAGAIN) counts as no answer this time.
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return false;
        const QByteArray message = QByteArray(kReopenMessage) + '\n';
        if (!waitFor(descriptor, POLLOUT, 500) ||
            ::send(descriptor, message.constData(), static_cast<std::size_t>(message.size()), MSG_NOSIGNAL) !=
                message.size())
            return false;
        QByteArray answer;
        while (!answer.contains('\n')) {
            char buffer[kMaxMessageBytes];
            if (answer.size() > kMaxMessageBytes || !waitFor(descriptor, POLLIN, 1000))
                return false;
            const ssize_t count = ::recv(descriptor, buffer, sizeof(buffer), 0);
            if (count <= 0)
                return false;
            answer.append(buffer, count);
        }
        return answer.left(answer.indexOf('\n')).trimmed() == kReopenAnswer;
    };
    const bool confirmed = ask();
    ::close(descriptor);
    return confirmed;
}

bool SingleInstance::notifyRunningInstance(int patienceMs) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (askOnce(socketPath_))
            return true;
        if (waited.elapsed() >= patienceMs)
            return false;
        QThread::msleep(100);
    }
}

bool SingleInstance::start() {
    // Whoever holds the lock is the running instance: two launches at the same
    // moment never both become it, and a crashed instance leaves no lock behind.
    const QByteArray lockPath = QFile::encodeName(socketPath_ + QStringLiteral(".lock"));
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        logError(QStringLiteral("Cannot open the instance lock: %1").arg(QString::fromLocal8Bit(std::strerror(errno))),
                 QStringLiteral("desktop"));
    } else if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        reopenConfirmed_ = notifyRunningInstance(kReopenPatienceMs);
        return false;
    }
    // Without the lock, a quick look for a running instance is all we can do.
    if (lockFd_ < 0 && notifyRunningInstance(0)) {
        reopenConfirmed_ = true;
        return false;
    }
    ::unlink(QFile::encodeName(socketPath_).constData()); // a socket left by a process that died
    server_ = std::make_unique<ipc::UnixServer>();
    connect(server_.get(), &ipc::UnixServer::pending, this, &SingleInstance::acceptConnection);
    QString error;
    if (!server_->listen(socketPath_, &error, 0600))
        logError(QStringLiteral("Cannot listen for later launches: %1").arg(error), QStringLiteral("desktop"));
    return true;
}

void SingleInstance::acceptConnection() {
    for (int descriptor = server_->accept(); descriptor >= 0; descriptor = server_->accept()) {
        auto* socket = new ipc::UnixStream(descriptor, kMaxMessageBytes + 1, this);
        connect(socket, &ipc::UnixStream::closed, socket, &QObject::deleteLater);
        QPointer<SingleInstance> self(this);
        connect(socket, &ipc::UnixStream::readyRead, socket, [self, socket] {
            if (!socket->canReadLine()) {
                // A line longer than any message fills the buffer without an end.
                if (socket->bytesAvailable() > kMaxMessageBytes) {
                    socket->abort();
                    socket->deleteLater();
                }
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessageBytes).trimmed();
            if (line == kReopenMessage)
                socket->write(QByteArray(kReopenAnswer) + '\n');
            socket->closeAfterWriting();
            if (line == kReopenMessage && self && self->onReopen)
                self->onReopen();
        });
    }
}

} // namespace zv
