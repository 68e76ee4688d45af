#pragma once

#include "platform/devices/Bluetooth.h"
#include "platform/devices/linux/DBusObjectManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace zv {

// Bluetooth through BlueZ on the system bus. The paired devices and the
// adapter's power are kept from the service's object list, read again
// (without waiting) whenever BlueZ signals a change.
class BlueZBluetooth final : public QObject, public Bluetooth {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.bluez";
    // A connection attempt may take this long before BlueZ gives up.
    static constexpr int kConnectTimeoutMs = 30000;

    explicit BlueZBluetooth(QDBusConnection bus);

    bool isAvailable() const override { return available_; }
    bool isServiceRunning() const override { return serviceRunning_; }
    bool isPoweredOff() const override { return poweredOff_; }
    QList<BluetoothDevice> pairedDevices() const override { return devices_; }
    void openConnection(const QString& address) override;
    void closeConnection(const QString& address) override;

    // "bluetooth:v004Cp200Ed0100" and the like: vendor and product, or nothing.
    static std::optional<std::pair<qint64, qint64>> parseModalias(const QString& modalias);
    bool hasLoaded() const { return loaded_; }

private slots:
    void onSignal(const QDBusMessage& message);

private:
    void reload();
    void apply(const std::optional<DBusManagedObjects>& objects);
    void request(const QString& address, const QString& method);

    QDBusConnection bus_;
    bool available_ = false;
    bool serviceRunning_ = false;
    bool loaded_ = false;
    bool poweredOff_ = false;
    bool reloading_ = false;
    bool reloadAgain_ = false;
    QList<BluetoothDevice> devices_;
    QHash<QString, QString> pathByAddress_;
};

} // namespace zv
