#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zv {

// One paired Bluetooth device as last reported by the Bluetooth service.
struct BluetoothDevice {
    QString address; // "AA:BB:CC:DD:EE:FF"
    std::optional<QString> name;
    bool isConnected = false;
    bool isHandsFreeDevice = false; // offers the hands-free profile
    // Whole-number properties the device reports: "vendorID", "productID",
    // "batteryPercentSingle", "batteryPercentLeft", "batteryPercentRight".
    QHash<QString, qint64> properties;

    QString nameOrAddress() const { return name && !name->isEmpty() ? *name : address; }
    std::optional<qint64> integerProperty(const QString& key) const {
        const auto it = properties.constFind(key);
        return it == properties.cend() ? std::nullopt : std::optional<qint64>(*it);
    }
};

// The machine's Bluetooth: paired devices and their connections. Reads answer
// the last state the service reported, never waiting for it; connecting and
// disconnecting return at once and the new state arrives later.
class Bluetooth {
public:
    virtual ~Bluetooth() = default;
    // Whether the Bluetooth service and an adapter are there at all.
    virtual bool isAvailable() const = 0;
    // Whether the Bluetooth service itself answers, with or without an adapter.
    virtual bool isServiceRunning() const { return isAvailable(); }
    // True only when the adapter is known to be switched off.
    virtual bool isPoweredOff() const = 0;
    // Paired devices in a stable order.
    virtual QList<BluetoothDevice> pairedDevices() const = 0;
    virtual void openConnection(const QString& address) = 0;
    virtual void closeConnection(const QString& address) = 0;
};

} // namespace zv
