#include "platform/system/linux/LogindLidSwitchBlocker.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>

namespace zv {

LogindLidSwitchBlocker::LogindLidSwitchBlocker(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

void LogindLidSwitchBlocker::hold(Completion completion) {
    if (isHeld() || !bus_.isConnected()) {
        const bool held = isHeld();
        QMetaObject::invokeMethod(
            this, [completion, held] { completion(held, held ? QString() : QStringLiteral("no system bus")); },
            Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("handle-lid-switch") << QStringLiteral("ZelVarnis")
         << QStringLiteral("Keep Awake with the lid closed") << QStringLiteral("block");
    const quint64 request = ++request_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, completion](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                if (request != request_) // released meanwhile: the descriptor closes with the reply
                    return;
                if (reply.isError() || !reply.value().isValid()) {
                    completion(false, reply.error().message());
                    return;
                }
                inhibitor_ = reply.value();
                completion(true, QString());
            });
}

void LogindLidSwitchBlocker::release() {
    ++request_;
    inhibitor_ = QDBusUnixFileDescriptor();
}

} // namespace zv
