#include "platform/ipc/linux/SessionBus.h"

#include "platform/foundation/Log.h"

#include <QDBusConnection>

namespace zv {
namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
// libdbus and GIO both refuse this address at once instead of launching a bus.
constexpr const char* kDisabled = "disabled:";

} // namespace

void SessionBus::keepFromAutolaunching() {
    if (exists())
        return;
    qputenv(kAddressVariable, kDisabled);
    logInfo(QStringLiteral("No session bus (%1 is not set): facilities that need it are not available")
                .arg(QString::fromLatin1(kAddressVariable)));
}

bool SessionBus::exists() {
    const QByteArray address = qgetenv(kAddressVariable).trimmed();
    return !address.isEmpty() && !address.startsWith(kDisabled);
}

QDBusConnection SessionBus::connection() {
    if (exists())
        return QDBusConnection::sessionBus();
    // A name no connection was ever opened under: not connected, and calls on
    // it fail at once.
    return QDBusConnection(QStringLiteral("zv-no-session-bus"));
}

} // namespace zv
