#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace zv {

// org.freedesktop.DBus.ObjectManager's answer: object path -> interface -> properties.
using DBusInterfaceMap = QMap<QString, QVariantMap>;
using DBusManagedObjects = QMap<QDBusObjectPath, DBusInterfaceMap>;

namespace DBusObjectManager {

// Registers the marshalling of the types above once per process.
void registerTypes();
// Asks the service for its objects without waiting; the completion runs on the
// receiver's thread with the objects, or nothing when the service did not
// answer. Dropped when the receiver is gone.
void fetch(const QDBusConnection& bus, const QString& service, const QString& path, QObject* receiver,
           std::function<void(const std::optional<DBusManagedObjects>&)> completion);
// Calls a method without waiting; the completion gets the error text, if any.
void call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
          const QString& method, const QVariantList& arguments, int timeoutMs, QObject* receiver,
          std::function<void(const std::optional<QString>& error)> completion);
// A failed call: the error's name, which does not depend on the service's
// language, and its text for people.
struct CallError {
    QString name;
    QString message;
};
// As call, with the error's name as well.
void callTellingError(const QDBusConnection& bus, const QString& service, const QString& path,
                      const QString& interface, const QString& method, const QVariantList& arguments, int timeoutMs,
                      QObject* receiver, std::function<void(const std::optional<CallError>& error)> completion);

} // namespace DBusObjectManager
} // namespace zv

Q_DECLARE_METATYPE(zv::DBusInterfaceMap)
Q_DECLARE_METATYPE(zv::DBusManagedObjects)
