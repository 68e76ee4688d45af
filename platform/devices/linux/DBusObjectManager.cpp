#include "platform/devices/linux/DBusObjectManager.h"

#include "platform/foundation/Log.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace zv::DBusObjectManager {

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<DBusInterfaceMap>();
        qDBusRegisterMetaType<DBusManagedObjects>();
        qDBusRegisterMetaType<QList<QByteArray>>();
        return true;
    }();
    (void)registered;
}

void fetch(const QDBusConnection& bus, const QString& service, const QString& path, QObject* receiver,
           std::function<void(const std::optional<DBusManagedObjects>&)> completion) {
    registerTypes();
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 10000), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [completion = std::move(completion)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<DBusManagedObjects> reply = *finished;
                         if (reply.isError())
                             completion(std::nullopt);
                         else
                             completion(reply.value());
                     });
}

void call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
          const QString& method, const QVariantList& arguments, int timeoutMs, QObject* receiver,
          std::function<void(const std::optional<QString>& error)> completion) {
    callTellingError(bus, service, path, interface, method, arguments, timeoutMs, receiver,
                     [completion = std::move(completion)](const std::optional<CallError>& error) {
                         if (completion)
                             completion(error ? std::optional<QString>(error->message) : std::nullopt);
                     });
}

void callTellingError(const QDBusConnection& bus, const QString& service, const QString& path,
                      const QString& interface, const QString& method, const QVariantList& arguments, int timeoutMs,
                      QObject* receiver, std::function<void(const std::optional<CallError>& error)> completion) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [completion = std::move(completion)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (!completion)
                             return;
                         if (finished->isError()) {
                             // The message is the service's own words for the user.
                             const QDBusError error = finished->error();
                             logInfo(QStringLiteral("D-Bus call failed: %1: %2").arg(error.name(), error.message()));
                             completion(CallError{error.name(), error.message().trimmed().isEmpty()
                                                                    ? error.name()
                                                                    : error.message()});
                         } else
                             completion(std::nullopt);
                     });
}

} // namespace zv::DBusObjectManager
