#include "platform/desktop/SingleInstance.h"

#include "platform/foundation/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace zv {

SingleInstance::SingleInstance(QString socketPath)
    : socketPath_(std::move(socketPath)), lock_(socketPath_ + QStringLiteral(".lock")) {}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

QString SingleInstance::defaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("zelvarnis.instance"));
}

bool SingleInstance::notifyRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(QByteArray(kReopenMessage) + '\n');
    socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::start() {
    // Two launches at the same moment must not both become the running one.
    if (!lock_.tryLock(2000)) {
        logError(QStringLiteral("Another launch holds the instance lock"), QStringLiteral("desktop"));
        notifyRunningInstance();
        return false;
    }
    if (notifyRunningInstance()) {
        lock_.unlock();
        return false;
    }
    QLocalServer::removeServer(socketPath_); // a socket left by a process that died
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    if (!server_->listen(socketPath_))
        logError(QStringLiteral("Cannot listen for later launches: %1").arg(server_->errorString()),
                 QStringLiteral("desktop"));
    lock_.unlock();
    return true;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<SingleInstance> self(this);
        connect(socket, &QLocalSocket::readyRead, socket, [self, socket] {
            if (socket->bytesAvailable() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(kMaxMessageBytes).trimmed();
            socket->disconnectFromServer();
            if (line == kReopenMessage && self && self->onReopen)
                self->onReopen();
        });
    }
}

} // namespace zv
