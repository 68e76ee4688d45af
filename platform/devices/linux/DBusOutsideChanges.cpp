#include "platform/devices/linux/DBusOutsideChanges.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace zv {
namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPropertiesChanged = QStringLiteral("PropertiesChanged");

struct PowerProfilesDaemon {
    const char* path;
    const char* interface;
};
// The newer name first; older daemons only have the second.
constexpr PowerProfilesDaemon kPowerProfiles[] = {
    {"/org/freedesktop/UPower/PowerProfiles", "org.freedesktop.UPower.PowerProfiles"},
    {"/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
};

} // namespace

DBusOutsideChanges::DBusOutsideChanges(QDBusConnection session, QDBusConnection system,
                                       NotificationCenter& notifications)
    : session_(std::move(session)), system_(std::move(system)), notifications_(notifications) {}

void DBusOutsideChanges::watchMediaPlayers() {
    if (watchingPlayers_)
        return;
    watchingPlayers_ = true;
    // Players take bus names of their own: the match is on the path and on
    // the interface whose properties changed, from any sender.
    if (!session_.connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"), kProperties, kPropertiesChanged,
                          {QStringLiteral("org.mpris.MediaPlayer2.Player")}, QString(), this,
                          SLOT(playerChanged(QDBusMessage))))
        logError(QStringLiteral("Media players are not followed: %1").arg(session_.lastError().message()));
}

void DBusOutsideChanges::watchPowerProfile() {
    if (watchingPowerProfile_)
        return;
    watchingPowerProfile_ = true;
    for (const auto& daemon : kPowerProfiles)
        if (!system_.connect(QString(), QString::fromLatin1(daemon.path), kProperties, kPropertiesChanged,
                             {QString::fromLatin1(daemon.interface)}, QString(), this,
                             SLOT(powerProfileChanged(QDBusMessage))))
            logError(QStringLiteral("The power profile is not followed: %1").arg(system_.lastError().message()));
}

void DBusOutsideChanges::playerChanged(const QDBusMessage&) {
    notifications_.post(QString::fromLatin1(kMediaPlayerDidChangeNotification));
}

void DBusOutsideChanges::powerProfileChanged(const QDBusMessage&) {
    notifications_.post(QString::fromLatin1(kPowerProfileDidChangeNotification));
}

} // namespace zv
