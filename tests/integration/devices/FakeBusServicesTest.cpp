// The Bluetooth and volume backends against fake BlueZ and UDisks2 services,
// made here with QtDBus on a private bus: the real method calls and signals,
// with answers and errors the test chooses.

#include "Zel_Varnis/switches/system/AirPodsSwitch.h"
#include "Zel_Varnis/switches/system/EjectDiskSwitch.h"
#include "platform/devices/linux/BlueZBluetooth.h"
#include "platform/devices/linux/DBusObjectManager.h"
#include "platform/devices/linux/UDisksVolumes.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/switches-system/RecordingRow.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;

namespace {

// Serves an object tree from a table: GetManagedObjects at the root, and any
// other method through the test's handler, which answers with an error name
// or nothing for success.
class FakeService final : public QDBusVirtualObject {
public:
    using Handler = std::function<QString(const QDBusMessage&)>;
    // bus_ is kept so changeProperty can send signals; root_ is the one path where
    // GetManagedObjects is answered from the table.
    FakeService(QDBusConnection bus, QString root) : bus_(std::move(bus)), root_(std::move(root)) {}

    // The table that GetManagedObjects returns; changeProperty writes to it as well, so a later
    // read agrees with the signals already sent.
    DBusManagedObjects objects;
    Handler handler;
    // The text of every error reply; the handler chooses only the error name.
    QString errorMessage = QStringLiteral("refused");
    // GetManagedObjects at the root is not recorded here, so tests can count the backend's real
    // actions.
    QStringList calls; // "path interface.method"

    QString introspect(const QString&) const override { return {}; }
    // Every message under the registered subtree is claimed by returning true and answered;
    // GetManagedObjects sent to any path other than the root goes to the handler like any other
    // method.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QStringLiteral("GetManagedObjects") && message.path() == root_) {
            connection.send(message.createReply(QVariant::fromValue(objects)));
            return true;
        }
        calls << message.path() + QLatin1Char(' ') + message.interface() + QLatin1Char('.') + message.member();
        // With no handler, every method call succeeds with an empty reply.
        const QString error = handler ? handler(message) : QString();
        connection.send(error.isEmpty() ? message.createReply() : message.createErrorReply(error, errorMessage));
        return true;
    }

    void changeProperty(const QString& path, const QString& interface, const QString& name, const QVariant& value) {
        objects[QDBusObjectPath(path)][interface][name] = value;
        // The PropertiesChanged signal carries the interface, a map with the one changed property
        // and an empty list of invalidated properties.
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << interface << QVariantMap{{name, value}} << QStringList();
        bus_.send(signal);
    }

private:
    QDBusConnection bus_;
    QString root_;
};

// Members are destroyed in reverse order, so the service object goes before the private bus it is
// registered on.
struct FakeBus : ::testing::Test {
    test::PrivateBus bus;
    std::unique_ptr<FakeService> service;
    test::TestEnvironment t;

    // Returns false when the private bus is not running, and the tests skip on that; the object
    // manager types are registered before any reply marshals the table.
    bool serve(const QString& name, const QString& root) {
        if (!bus.isRunning())
            return false;
        DBusObjectManager::registerTypes();
        service = std::make_unique<FakeService>(bus.connection(), root);
        // SubPath hands the virtual object every path below root; the service name is claimed only
        // after the object is in place.
        return bus.connection().registerVirtualObject(root, service.get(), QDBusConnection::SubPath) &&
               bus.connection().registerService(name);
    }
};

// A paired device's Device1 properties; the tests vary only the address, name and connection, and
// one test replaces the UUIDs of one device.
QVariantMap bluezDevice(const QString& address, const QString& name, bool connected) {
    return {{"Address", address},
            {"Name", name},
            {"Paired", true},
            {"Connected", connected},
            {"UUIDs", QStringList{"0000110b-0000-1000-8000-00805f9b34fb", "0000111e-0000-1000-8000-00805f9b34fb"}},
            {"Modalias", "bluetooth:v004Cp200Ed0100"}};
}

} // namespace

TEST_F(FakeBus, BluetoothReadsBlueZAndConnectsThroughIt) {
    if (!serve("org.bluez", "/"))
        GTEST_SKIP() << "no private bus";
    const QString path = "/org/bluez/hci0/dev_AA_00_00_00_00_01";
    service->objects[QDBusObjectPath("/org/bluez/hci0")]["org.bluez.Adapter1"] = {{"Powered", true}};
    service->objects[QDBusObjectPath(path)]["org.bluez.Device1"] = bluezDevice("AA:00:00:00:00:01", "Pods", false);
    // Percentage is sent as a uchar, which D-Bus carries as a byte.
    service->objects[QDBusObjectPath(path)]["org.bluez.Battery1"] = {{"Percentage", QVariant::fromValue(uchar(64))}};
    service->objects[QDBusObjectPath("/org/bluez/hci0/dev_AA_00_00_00_00_00")]["org.bluez.Device1"] =
        bluezDevice("AA:00:00:00:00:00", "Mouse", false);
    // The mouse's UUIDs are cut to one entry, and the test expects the mouse not to count as a
    // hands-free device.
    service->objects[QDBusObjectPath("/org/bluez/hci0/dev_AA_00_00_00_00_00")]["org.bluez.Device1"]["UUIDs"] =
        QStringList{"00001124-0000-1000-8000-00805f9b34fb"};
    // A successful Connect is modelled by flipping Connected and signalling it before the empty
    // reply goes out.
    service->handler = [&](const QDBusMessage& message) {
        if (message.member() == "Connect")
            service->changeProperty(message.path(), "org.bluez.Device1", "Connected", true);
        return QString();
    };

    BlueZBluetooth bluetooth(bus.connect("zv-devices-client"));
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return bluetooth.hasLoaded(); }));
    EXPECT_TRUE(bluetooth.isAvailable());
    EXPECT_FALSE(bluetooth.isPoweredOff());
    const QList<BluetoothDevice> devices = bluetooth.pairedDevices();
    ASSERT_EQ(devices.size(), 2);
    // Object paths sort dev_..._00 before dev_..._01, so the mouse comes first although it was
    // added second.
    EXPECT_EQ(devices[0].address, "AA:00:00:00:00:00") << "ordered by object path";
    EXPECT_FALSE(devices[0].isHandsFreeDevice);
    EXPECT_TRUE(devices[1].isHandsFreeDevice);
    EXPECT_EQ(devices[1].integerProperty("vendorID"), 0x4C);
    EXPECT_EQ(devices[1].integerProperty("batteryPercentSingle"), 64);

    t.env().provide<Bluetooth>(&bluetooth);
    AirPodsSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_EQ(item.title(), "Pods");
    // Setting the state and then calling operate plays out a click on the row.
    item.setState(StateValue::on);
    item.operate(StateValue::on, {});
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return bluetooth.pairedDevices().value(1).isConnected; }));
    EXPECT_EQ(service->calls, QStringList{path + " org.bluez.Device1.Connect"});
    // One second of test time lets the row receive its status update after the connection.
    t.advance(std::chrono::milliseconds(1000));
    ASSERT_FALSE(row.statusUpdates.empty());
    EXPECT_EQ(row.statusUpdates.back()->text, "Connected");
    // BlueZ knows one level; the two-earpiece model shows it for both.
    ASSERT_TRUE(item.statusInfo());
    EXPECT_EQ(item.statusInfo()->text, "L: 64%  R: 64%");

    // The adapter switched off reaches the next click.
    service->changeProperty("/org/bluez/hci0", "org.bluez.Adapter1", "Powered", false);
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return bluetooth.isPoweredOff(); }));
}

TEST_F(FakeBus, AFailedConnectIsOnlyLoggedAndTheCheckReportsNoResponse) {
    if (!serve("org.bluez", "/"))
        GTEST_SKIP() << "no private bus";
    const QString path = "/org/bluez/hci0/dev_AA_00_00_00_00_01";
    service->objects[QDBusObjectPath("/org/bluez/hci0")]["org.bluez.Adapter1"] = {{"Powered", true}};
    service->objects[QDBusObjectPath(path)]["org.bluez.Device1"] = bluezDevice("AA:00:00:00:00:01", "Pods", false);
    // Every method call, Connect included, is answered with org.bluez.Error.Failed.
    service->handler = [](const QDBusMessage&) { return QStringLiteral("org.bluez.Error.Failed"); };
    BlueZBluetooth bluetooth(bus.connect("zv-devices-client"));
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return bluetooth.hasLoaded(); }));
    t.env().provide<Bluetooth>(&bluetooth);
    AirPodsSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    item.currentState();
    item.setState(StateValue::on);
    item.operate(StateValue::on, {});
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return service->calls.size() == 1; }));
    // Four seconds of test time pass with Connected never changing, after which the row's last
    // status tells that the device gave no response.
    t.advance(std::chrono::milliseconds(4000));
    EXPECT_EQ(row.statusUpdates.back()->text, "The device does not respond");
}

// A private bus with no BlueZ on it still finishes loading, with the service not running and
// nothing paired.
TEST(BluetoothWithoutService, IsUnavailable) {
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no private bus";
    BlueZBluetooth bluetooth(bus.connect("zv-devices-empty-client"));
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return bluetooth.hasLoaded(); }));
    EXPECT_FALSE(bluetooth.isAvailable());
    EXPECT_FALSE(bluetooth.isServiceRunning());
    EXPECT_TRUE(bluetooth.pairedDevices().isEmpty());
}

// The service is on the bus but its tree is empty: it counts as running, but there is no adapter
// to use.
TEST_F(FakeBus, BluetoothServiceWithoutAnAdapterRunsButIsUnavailable) {
    if (!serve("org.bluez", "/"))
        GTEST_SKIP() << "no private bus";
    BlueZBluetooth bluetooth(bus.connect("zv-devices-no-adapter"));
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return bluetooth.hasLoaded(); }));
    EXPECT_TRUE(bluetooth.isServiceRunning());
    EXPECT_FALSE(bluetooth.isAvailable());
}

TEST_F(FakeBus, VolumesUnmountThenEjectThroughUDisks) {
    if (!serve("org.freedesktop.UDisks2", "/org/freedesktop/UDisks2"))
        GTEST_SKIP() << "no private bus";
    QTemporaryDir dir;
    QFile mountinfo(dir.filePath("mountinfo"));
    ASSERT_TRUE(mountinfo.open(QIODevice::WriteOnly));
    // Kernel mountinfo lines, with \040 standing for a space; only sdb1 and sdc1 get objects in
    // the fake service, and the test expects exactly those two volumes.
    mountinfo.write("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                    "40 22 8:17 / /media/user/MY\\040STICK rw - vfat /dev/sdb1 rw\n"
                    "41 22 8:33 / /media/user/CARD rw - vfat /dev/sdc1 rw\n"
                    "42 22 8:49 / /media/user/.hidden rw - vfat /dev/sdd1 rw\n"
                    "43 22 8:65 / /mnt/elsewhere rw - vfat /dev/sde1 rw\n"
                    "44 22 0:61 / /media/user/Phone rw - fuse.jmtpfs jmtpfs rw\n"
                    "45 22 8:1 /home/user/Music /media/user/Music rw - ext4 /dev/sda1 rw\n");
    mountinfo.close();
    const QString stick = "/org/freedesktop/UDisks2/block_devices/sdb1";
    const QString card = "/org/freedesktop/UDisks2/block_devices/sdc1";
    service->objects[QDBusObjectPath(stick)]["org.freedesktop.UDisks2.Filesystem"] = {
        {"MountPoints", QVariant::fromValue(QList<QByteArray>{QByteArray("/media/user/MY STICK", 20) + '\0'})}};
    service->objects[QDBusObjectPath(stick)]["org.freedesktop.UDisks2.Block"] = {
        {"Drive", QVariant::fromValue(QDBusObjectPath("/org/freedesktop/UDisks2/drives/Stick"))}};
    // The stick's drive cannot eject but can power off, and the card's drive is ejectable; the
    // test then expects a PowerOff call for the stick and only an Unmount for the busy card.
    service->objects[QDBusObjectPath("/org/freedesktop/UDisks2/drives/Stick")]["org.freedesktop.UDisks2.Drive"] = {
        {"Ejectable", false}, {"CanPowerOff", true}};
    service->objects[QDBusObjectPath(card)]["org.freedesktop.UDisks2.Filesystem"] = {
        {"MountPoints", QVariant::fromValue(QList<QByteArray>{QByteArray("/media/user/CARD") + '\0'})}};
    service->objects[QDBusObjectPath(card)]["org.freedesktop.UDisks2.Block"] = {
        {"Drive", QVariant::fromValue(QDBusObjectPath("/org/freedesktop/UDisks2/drives/Card"))}};
    service->objects[QDBusObjectPath("/org/freedesktop/UDisks2/drives/Card")]["org.freedesktop.UDisks2.Drive"] = {
        {"Ejectable", true}};
    service->handler = [&](const QDBusMessage& message) {
        // The card is busy.
        return message.path() == card ? QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy") : QString();
    };
    // In the service's language, whatever that is: the error's name tells.
    service->errorMessage = QStringLiteral("Fehler beim Aushängen von /dev/sdc1: Das Ziel wird gerade benutzt");

    // The volumes read the test's mountinfo file, and /media/user is the one root passed to them.
    UDisksVolumes volumes(bus.connect("zv-devices-client"), dir.filePath("mountinfo"), {"/media/user"});
    // The FUSE and the bind mount have no block device UDisks2 knows: never offered.
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return !volumes.mountedVolumes().isEmpty(); }));
    const QList<Volume> mounted = volumes.mountedVolumes();
    ASSERT_EQ(mounted.size(), 2);
    // Volumes are shown under /Volumes with the mount point's last component as the name, and
    // productPath maps paths inside them the same way.
    EXPECT_EQ(mounted[0], (Volume{"/Volumes/MY STICK", "/media/user/MY STICK", "MY STICK"}));
    EXPECT_EQ(mounted[1].path, "/Volumes/CARD");
    EXPECT_EQ(volumes.productPath("/media/user/CARD/photos"), "/Volumes/CARD/photos");
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return volumes.isAvailable(); }));

    t.env().provide<Volumes>(&volumes);
    EjectDiskSwitch item;
    EXPECT_TRUE(item.isEnabled());
    item.operate(StateValue::on, {});
    // Three calls are expected: the stick's unmount, its drive's power-off and the card's unmount;
    // only membership is checked, not the order.
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return service->calls.size() == 3; }));
    EXPECT_TRUE(service->calls.contains(stick + " org.freedesktop.UDisks2.Filesystem.Unmount"));
    EXPECT_TRUE(
        service->calls.contains("/org/freedesktop/UDisks2/drives/Stick org.freedesktop.UDisks2.Drive.PowerOff"));
    EXPECT_TRUE(service->calls.contains(card + " org.freedesktop.UDisks2.Filesystem.Unmount"));
    // Both answer, and a second later the row says which one stayed.
    EXPECT_TRUE(test::PrivateBus::waitUntil([&] {
        t.advance(std::chrono::milliseconds(1000));
        return item.statusInfo() && item.statusInfo()->isError();
    }));
    EXPECT_EQ(item.statusInfo()->text, "CARD is in use");
    // The detail puts the row's own summary in front of the service's error message, passed on
    // unchanged.
    EXPECT_EQ(item.statusInfo()->detail, "CARD is in use: Fehler beim Aushängen von /dev/sdc1: Das Ziel wird gerade benutzt");

    // A volume UDisks2 reports unmounted (its mount points emptied) is no longer offered.
    service->changeProperty(card, "org.freedesktop.UDisks2.Filesystem", "MountPoints",
                            QVariant::fromValue(QList<QByteArray>{}));
    EXPECT_TRUE(test::PrivateBus::waitUntil([&] { return volumes.mountedVolumes().size() == 1; }));
}
