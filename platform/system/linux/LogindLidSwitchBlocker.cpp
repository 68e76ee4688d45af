#include "platform/system/linux/LogindLidSwitchBlocker.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>

namespace zv {

LogindLidSwitchBlocker::LogindLidSwitchBlocker(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

void LogindLidSwitchBlocker::post(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void LogindLidSwitchBlocker::requestBlock() {
    const quint64 request = ++request_;
    if (!bus_.isConnected()) {
        post([this, request] {
            if (request == request_)
                answer(false, QStringLiteral("no system bus"));
        });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("handle-lid-switch") << QStringLiteral("ZelVarnis")
         << QStringLiteral("Keep Awake with the lid closed") << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (request != request_) // released meanwhile: the descriptor closes with the reply
            return;
        if (reply.isError() || !reply.value().isValid()) {
            answer(false, reply.isError() ? reply.error().message() : QStringLiteral("logind handed out nothing"));
            return;
        }
        inhibitor_ = reply.value();
        answer(true, QString());
    });
}

void LogindLidSwitchBlocker::releaseBlock() {
    ++request_;
    inhibitor_ = QDBusUnixFileDescriptor();
}

} // namespace zv
