#pragma once

#include "platform/devices/OutsideChanges.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace zv {

class NotificationCenter;

// Outside changes from D-Bus property signals: any MPRIS player's Player
// interface on the session bus, and power-profiles-daemon (under either of its
// names) on the system bus.
class DBusOutsideChanges final : public QObject, public OutsideChanges {
    Q_OBJECT
public:
    DBusOutsideChanges(QDBusConnection session, QDBusConnection system, NotificationCenter& notifications);

    void watchMediaPlayers() override;
    void watchPowerProfile() override;

private slots:
    void playerChanged(const QDBusMessage& message);
    void powerProfileChanged(const QDBusMessage& message);

private:
    QDBusConnection session_;
    QDBusConnection system_;
    NotificationCenter& notifications_;
    bool watchingPlayers_ = false;
    bool watchingPowerProfile_ = false;
};

} // namespace zv
