#include "platform/devices/linux/BlueZBluetooth.h"

#include "platform/foundation/Log.h"

#include <QDBusServiceWatcher>
#include <QRegularExpression>
#include <algorithm>

namespace zv {
namespace {

const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kBattery = QStringLiteral("org.bluez.Battery1");
const QString kHandsFreeUuid = QStringLiteral("0000111e-0000-1000-8000-00805f9b34fb");
constexpr int kMaxDevices = 256;
constexpr qsizetype kMaxNameLength = 248; // the longest name Bluetooth carries

} // namespace

BlueZBluetooth::BlueZBluetooth(QDBusConnection bus) : bus_(std::move(bus)) {
    DBusObjectManager::registerTypes();
    const QString service = QString::fromLatin1(kService);
    bus_.connect(service, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this, SLOT(onSignal(QDBusMessage)));
    bus_.connect(service, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                 QStringLiteral("InterfacesAdded"), this, SLOT(onSignal(QDBusMessage)));
    bus_.connect(service, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                 QStringLiteral("InterfacesRemoved"), this, SLOT(onSignal(QDBusMessage)));
    auto* watcher = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { reload(); });
    reload();
}

std::optional<std::pair<qint64, qint64>> BlueZBluetooth::parseModalias(const QString& modalias) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:bluetooth|usb):v([0-9A-Fa-f]{4})p([0-9A-Fa-f]{4})(?:d[0-9A-Fa-f]{4})?$"));
    const auto match = pattern.match(modalias);
    if (!match.hasMatch())
        return std::nullopt;
    return std::make_pair(match.captured(1).toLongLong(nullptr, 16), match.captured(2).toLongLong(nullptr, 16));
}

void BlueZBluetooth::onSignal(const QDBusMessage&) {
    reload();
}

void BlueZBluetooth::reload() {
    // One question at a time; a burst of signals costs one more at most.
    if (reloading_) {
        reloadAgain_ = true;
        return;
    }
    reloading_ = true;
    DBusObjectManager::fetch(bus_, QString::fromLatin1(kService), QStringLiteral("/"), this,
                             [this](const std::optional<DBusManagedObjects>& objects) {
                                 apply(objects);
                                 reloading_ = false;
                                 if (reloadAgain_) {
                                     reloadAgain_ = false;
                                     reload();
                                 }
                             });
}

void BlueZBluetooth::apply(const std::optional<DBusManagedObjects>& objects) {
    loaded_ = true;
    devices_.clear();
    pathByAddress_.clear();
    serviceRunning_ = objects.has_value();
    if (!objects) {
        available_ = false;
        poweredOff_ = false;
        return;
    }
    bool anyAdapter = false;
    bool anyPowered = false;
    QList<std::pair<QString, BluetoothDevice>> found;
    for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
        if (it->contains(kAdapter)) {
            anyAdapter = true;
            anyPowered = anyPowered || it->value(kAdapter).value(QStringLiteral("Powered")).toBool();
        }
        const auto device = it->constFind(kDevice);
        if (device == it->cend() || !device->value(QStringLiteral("Paired")).toBool() || found.size() >= kMaxDevices)
            continue;
        BluetoothDevice entry;
        entry.address = device->value(QStringLiteral("Address")).toString().left(17);
        if (entry.address.isEmpty())
            continue;
        const QString name = device->value(QStringLiteral("Name")).toString();
        if (!name.isEmpty())
            entry.name = name.left(kMaxNameLength);
        entry.isConnected = device->value(QStringLiteral("Connected")).toBool();
        const QStringList uuids = device->value(QStringLiteral("UUIDs")).toStringList();
        entry.isHandsFreeDevice = std::any_of(uuids.cbegin(), uuids.cend(), [](const QString& uuid) {
            return uuid.compare(kHandsFreeUuid, Qt::CaseInsensitive) == 0;
        });
        if (const auto ids = parseModalias(device->value(QStringLiteral("Modalias")).toString())) {
            entry.properties.insert(QStringLiteral("vendorID"), ids->first);
            entry.properties.insert(QStringLiteral("productID"), ids->second);
        }
        const auto battery = it->constFind(kBattery);
        if (battery != it->cend() && battery->contains(QStringLiteral("Percentage")))
            entry.properties.insert(QStringLiteral("batteryPercentSingle"),
                                    battery->value(QStringLiteral("Percentage")).toLongLong());
        pathByAddress_.insert(entry.address, it.key().path());
        found.push_back({it.key().path(), entry});
    }
    // The object paths carry the adapter and the address: a stable order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [path, entry] : found)
        devices_ << entry;
    available_ = anyAdapter;
    poweredOff_ = anyAdapter && !anyPowered;
}

void BlueZBluetooth::request(const QString& address, const QString& method) {
    const QString path = pathByAddress_.value(address);
    if (path.isEmpty()) {
        logInfo(QStringLiteral("Bluetooth %1: no paired device %2").arg(method, address));
        return;
    }
    // Only the polled connection state counts; failures are logged.
    DBusObjectManager::call(bus_, QString::fromLatin1(kService), path, kDevice, method, {}, kConnectTimeoutMs, this,
                            [method, address](const std::optional<QString>& error) {
                                if (error)
                                    logInfo(QStringLiteral("Bluetooth %1 %2 failed: %3").arg(method, address, *error));
                            });
}

void BlueZBluetooth::openConnection(const QString& address) {
    request(address, QStringLiteral("Connect"));
}

void BlueZBluetooth::closeConnection(const QString& address) {
    request(address, QStringLiteral("Disconnect"));
}

} // namespace zv
