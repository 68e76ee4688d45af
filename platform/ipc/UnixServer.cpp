#include "platform/ipc/UnixServer.h"

#include "platform/foundation/Log.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zv::ipc {
namespace {

// Connections waiting beyond this are refused by the kernel until some are taken.
constexpr int kBacklog = 50;

QString lastError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

UnixServer::UnixServer(QObject* parent) : QObject(parent) {}

UnixServer::~UnixServer() {
    close();
}

bool UnixServer::listen(const QString& path, QString* error, int mode) {
    close();
    const QByteArray encoded = QFile::encodeName(path);
    struct sockaddr_un address {};
    if (encoded.isEmpty() || static_cast<std::size_t>(encoded.size()) >= sizeof(address.sun_path)) {
        *error = QStringLiteral("Invalid socket path %1").arg(path);
        return false;
    }
    // The socket is bound and listening under a name of its own, then moved
    // to the path: whoever finds the path can connect, and is never refused
    // in the moment between bind() and listen(). Where that name would not
    // fit, the socket is bound at the path itself.
    QByteArray bound = encoded + ".listening." + QByteArray::number(::getpid());
    if (static_cast<std::size_t>(bound.size()) >= sizeof(address.sun_path))
        bound = encoded;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        *error = lastError();
        return false;
    }
    const auto fail = [&](bool unlinkBound) {
        *error = QStringLiteral("Cannot listen on %1: %2").arg(path, lastError());
        if (unlinkBound && bound != encoded)
            ::unlink(bound.constData());
        ::close(descriptor);
        return false;
    };
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bound.constData(), static_cast<std::size_t>(bound.size()));
    // The name is this process's own: one left by an earlier process of the same number goes.
    if (bound != encoded)
        ::unlink(bound.constData());
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return fail(false);
    // Nobody can connect before listen(), so the mode is set in time.
    if ((mode >= 0 && ::chmod(bound.constData(), static_cast<mode_t>(mode)) != 0) ||
        ::listen(descriptor, kBacklog) != 0)
        return fail(true);
    // A path already taken stays as it is, as bind() at the path would leave it.
    if (bound != encoded &&
        ::renameat2(AT_FDCWD, bound.constData(), AT_FDCWD, encoded.constData(), RENAME_NOREPLACE) != 0) {
        // File systems without that kind of rename take a second link.
        if ((errno != EINVAL && errno != ENOSYS) || ::link(bound.constData(), encoded.constData()) != 0)
            return fail(true);
        ::unlink(bound.constData());
    }
    return watch(descriptor, error);
}

bool UnixServer::adopt(int descriptor, QString* error) {
    close();
    int type = 0;
    socklen_t length = sizeof(type);
    int listening = 0;
    socklen_t listeningLength = sizeof(listening);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
        ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningLength) != 0 || !listening) {
        *error = QStringLiteral("Descriptor %1 is not a listening stream socket").arg(descriptor);
        return false;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) {
        *error = lastError();
        return false;
    }
    return watch(descriptor, error);
}

bool UnixServer::watch(int descriptor, QString*) {
    descriptor_ = descriptor;
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixServer::pending);
    return true;
}

int UnixServer::accept() {
    if (descriptor_ < 0)
        return -1;
    for (;;) {
        const int accepted = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0)
            return accepted;
        if (errno == EINTR)
            continue;
        if ((errno != EMFILE && errno != ENFILE) || spare_ < 0)
            return -1;
        // Out of descriptors: a connection left waiting keeps the socket
        // readable and the event loop turning for ever. The descriptor kept
        // for this takes it, and it is closed unanswered.
        ::close(spare_);
        const int refused = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
        if (refused >= 0)
            ::close(refused);
        spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The kernel says so before it looks for a connection: stop once none waits.
        if (refused < 0)
            return -1;
        logError(QStringLiteral("Out of file descriptors: a connection was refused"), QStringLiteral("ipc"));
    }
}

void UnixServer::close() {
    if (descriptor_ < 0)
        return;
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    ::close(descriptor_);
    descriptor_ = -1;
    if (spare_ >= 0)
        ::close(spare_);
    spare_ = -1;
}

} // namespace zv::ipc
