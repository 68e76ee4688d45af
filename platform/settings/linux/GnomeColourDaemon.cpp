#include "platform/settings/linux/GnomeColourDaemon.h"

#include "platform/foundation/Log.h"
#include "platform/ipc/linux/SessionBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaObject>
#include <vector>

namespace zv {
namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage propertyCall(const char* method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(GnomeColourDaemon::kService), QLatin1String(GnomeColourDaemon::kPath),
                                       kProperties, QLatin1String(method));
    // A desktop without the daemon has none: nothing is started for the question.
    call.setAutoStartService(false);
    return call;
}

} // namespace

std::unique_ptr<NightLightService> NightLightService::createForSession() {
    return std::make_unique<GnomeColourDaemon>(SessionBus::connection());
}

GnomeColourDaemon::GnomeColourDaemon(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {}

GnomeColourDaemon::~GnomeColourDaemon() {
    *alive_ = false;
    if (listening_)
        bus_.disconnect(QLatin1String(kService), QLatin1String(kPath), kProperties, QStringLiteral("PropertiesChanged"),
                        this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void GnomeColourDaemon::disabledUntilTomorrow(Answer done) {
    if (!bus_.isConnected()) {
        // No bus, no daemon: answered all the same, never inside the call.
        QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = propertyCall("Get");
    call << QLatin1String(kInterface) << QLatin1String(kDisabledUntilTomorrow);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        const QVariant value = reply.isError() ? QVariant() : reply.value().variant();
        if (value.typeId() != QMetaType::Bool) {
            done(std::nullopt);
            return;
        }
        done(value.toBool());
    });
}

void GnomeColourDaemon::setDisabledUntilTomorrow(bool disabled, Taken done) {
    if (!bus_.isConnected()) {
        QMetaObject::invokeMethod(
            this,
            [done] {
                if (done)
                    done(false);
            },
            Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = propertyCall("Set");
    call << QLatin1String(kInterface) << QLatin1String(kDisabledUntilTomorrow)
         << QVariant::fromValue(QDBusVariant(disabled));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done, disabled](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<> reply = *finished;
        if (reply.isError())
            logError(QStringLiteral("The colour daemon did not take \"off until tomorrow\" = %1: %2")
                         .arg(disabled ? "true" : "false", reply.error().message()),
                     QStringLiteral("desktop"));
        if (done)
            done(!reply.isError());
    });
}

Cancellable GnomeColourDaemon::watch(std::function<void()> changed) {
    if (!listening_)
        listening_ = bus_.connect(QLatin1String(kService), QLatin1String(kPath), kProperties,
                                  QStringLiteral("PropertiesChanged"), this,
                                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    const int id = nextWatch_++;
    watches_[id] = std::make_shared<std::function<void()>>(std::move(changed));
    std::weak_ptr<bool> alive = alive_;
    return Cancellable([this, alive, id] {
        if (!alive.expired())
            watches_.erase(id);
    });
}

void GnomeColourDaemon::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                          const QStringList& invalidated) {
    if (interface != QLatin1String(kInterface) ||
        (!changed.contains(QLatin1String(kDisabledUntilTomorrow)) &&
         !invalidated.contains(QLatin1String(kDisabledUntilTomorrow))))
        return;
    // A handler may cancel watches: only those still present are called.
    std::vector<int> ids;
    for (const auto& entry : watches_)
        ids.push_back(entry.first);
    std::weak_ptr<bool> alive = alive_;
    for (const int id : ids) {
        if (alive.expired())
            return;
        const auto found = watches_.find(id);
        if (found == watches_.end())
            continue;
        const std::shared_ptr<std::function<void()>> handler = found->second;
        (*handler)();
    }
}

} // namespace zv
