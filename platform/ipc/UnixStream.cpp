#include "platform/ipc/UnixStream.h"

#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zv::ipc {

UnixStream::UnixStream(int descriptor, qint64 readLimit, QObject* parent)
    : QObject(parent), descriptor_(descriptor), readLimit_(std::max<qint64>(readLimit, 1)) {
    if (descriptor_ < 0)
        return;
    const int flags = ::fcntl(descriptor_, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(descriptor_);
        descriptor_ = -1;
        return;
    }
    readNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    writeNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Write, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &UnixStream::readAvailable);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &UnixStream::flush);
    updateNotifiers();
}

UnixStream::~UnixStream() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

QByteArray UnixStream::read(qint64 maxSize) {
    const QByteArray taken = incoming_.left(std::max<qint64>(maxSize, 0));
    incoming_.remove(0, taken.size());
    updateNotifiers();
    return taken;
}

QByteArray UnixStream::readLine(qint64 maxSize) {
    const qint64 end = incoming_.indexOf('\n');
    return read(end < 0 ? maxSize : std::min(end + 1, maxSize));
}

void UnixStream::write(const QByteArray& data) {
    if (!isOpen())
        return;
    outgoing_.append(data);
    flush();
}

void UnixStream::closeAfterWriting() {
    closeWhenWritten_ = true;
    flush();
}

void UnixStream::abort() {
    if (descriptor_ < 0)
        return;
    for (QSocketNotifier* notifier : {readNotifier_, writeNotifier_}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    readNotifier_ = writeNotifier_ = nullptr;
    ::close(descriptor_);
    descriptor_ = -1;
    outgoing_.clear();
}

void UnixStream::readAvailable() {
    if (!isOpen())
        return;
    bool received = false;
    QString ended;
    char buffer[16384];
    while (incoming_.size() < readLimit_) {
        const auto wanted = static_cast<std::size_t>(std::min<qint64>(sizeof(buffer), readLimit_ - incoming_.size()));
        const ssize_t count = ::recv(descriptor_, buffer, wanted, MSG_DONTWAIT);
        if (count > 0) {
            incoming_.append(buffer, count);
            received = true;
            continue;
        }
        if (count == 0)
            ended = QStringLiteral("The connection was closed");
        else if (errno == EINTR)
            continue;
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            ended = QStringLiteral("The connection failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        break;
    }
    updateNotifiers();
    if (received) {
        QPointer<UnixStream> self(this);
        emit readyRead();
        if (!self || !isOpen())
            return;
    }
    if (!ended.isEmpty())
        closeWith(ended);
}

void UnixStream::flush() {
    while (isOpen() && !outgoing_.isEmpty()) {
        const ssize_t sent = ::send(descriptor_, outgoing_.constData(), static_cast<std::size_t>(outgoing_.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            outgoing_.remove(0, sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Told from the event loop, never from inside the writer's call.
        const QString reason =
            QStringLiteral("The connection failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        outgoing_.clear();
        readNotifier_->setEnabled(false);
        writeNotifier_->setEnabled(false);
        QMetaObject::invokeMethod(
            this, [this, reason] { closeWith(reason); }, Qt::QueuedConnection);
        return;
    }
    if (isOpen() && outgoing_.isEmpty() && closeWhenWritten_) {
        closeWith(QStringLiteral("Closed after writing"));
        return;
    }
    updateNotifiers();
}

void UnixStream::closeWith(const QString& reason) {
    if (!isOpen())
        return;
    abort();
    emit closed(reason);
}

void UnixStream::updateNotifiers() {
    if (!isOpen())
        return;
    readNotifier_->setEnabled(incoming_.size() < readLimit_);
    writeNotifier_->setEnabled(!outgoing_.isEmpty());
}

} // namespace zv::ipc
