#include "platform/desktop/linux/DBusUserNotificationCenter.h"

#include "platform/foundation/Log.h"
#include "platform/ipc/linux/SessionBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace zv {

DBusUserNotificationCenter::DBusUserNotificationCenter(std::optional<QDBusConnection> connection,
                                                       QString applicationName)
    : connection_(std::move(connection)), applicationName_(std::move(applicationName)) {}

QDBusConnection& DBusUserNotificationCenter::connection() {
    if (!connected_) {
        connected_ = true;
        if (!connection_)
            connection_ = SessionBus::connection();
        // Signals are only accepted from the owner of the notification service.
        connection_->connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                             QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        connection_->connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                             QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
    }
    return *connection_;
}

void DBusUserNotificationCenter::requestAuthorization(int, std::function<void(bool)> completion) {
    // The desktop asks no permission for notifications; they are allowed when a server runs.
    const bool granted = connection().isConnected();
    if (completion)
        completion(granted);
}

void DBusUserNotificationCenter::add(const UserNotificationRequest& request,
                                     std::function<void(const std::optional<QString>&)> completion) {
    uint replaces = 0;
    for (auto it = identifiers_.cbegin(); it != identifiers_.cend(); ++it)
        if (it.value() == request.identifier)
            replaces = it.key();
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // The sound by its freedesktop sound-theme name, for servers that play one.
    QVariantMap hints;
    if (request.sound == UserNotificationRequest::Sound::standard)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // Servers may read markup in the body; ours is always plain text.
    call << applicationName_ << replaces << QString() << request.title << request.body.toHtmlEscaped()
         << QStringList{QString::fromLatin1(kDefaultActionIdentifier), request.title} << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(connection().asyncCall(call), this);
    QPointer<DBusUserNotificationCenter> self(this);
    const QString identifier = request.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [self, identifier, completion](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                if (reply.isError()) {
                    const QString why = reply.error().type() == QDBusError::Disconnected
                                            ? QString::fromLatin1(SessionBus::kMissingReason)
                                            : reply.error().message();
                    logError(QStringLiteral("Notification not shown: %1").arg(why), QStringLiteral("desktop"));
                    if (completion)
                        completion(why);
                    return;
                }
                if (self)
                    self->identifiers_.insert(reply.value(), identifier);
                if (completion)
                    completion(std::nullopt);
            });
}

std::optional<QString> DBusUserNotificationCenter::identifierFor(uint notificationId) const {
    const auto it = identifiers_.constFind(notificationId);
    if (it == identifiers_.cend())
        return std::nullopt;
    return *it;
}

void DBusUserNotificationCenter::onActionInvoked(uint id, const QString& actionKey) {
    const auto identifier = identifierFor(id);
    if (!identifier || !delegate_)
        return;
    delegate_->didReceiveNotificationResponse(*identifier, actionKey, [] {});
}

void DBusUserNotificationCenter::onNotificationClosed(uint id, uint) {
    identifiers_.remove(id);
}

} // namespace zv
