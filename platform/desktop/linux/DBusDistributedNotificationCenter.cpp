#include "platform/desktop/linux/DBusDistributedNotificationCenter.h"

#include "platform/foundation/Log.h"
#include "platform/ipc/linux/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace zv {

void DBusDistributedNotificationCenter::post(const QString& name) {
    QDBusConnection bus = SessionBus::connection();
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                     QString::fromLatin1(kMember));
    signal << name;
    // Sending a signal queues it; nothing here waits for the bus.
    if (!bus.isConnected() || !bus.send(signal))
        logInfo(QStringLiteral("Distributed notification %1 not sent: no session bus").arg(name));
}

} // namespace zv
