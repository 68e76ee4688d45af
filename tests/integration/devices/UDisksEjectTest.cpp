// Eject Disks against the real disk service: udisksd on a private system bus,
// with a loop-mounted file system that a test file holds busy. It needs root
// (loop devices, mounting) and a running udev, which tells udisksd what the
// loop device holds; where the machine has neither the test says so and skips.

#include "Zel_Varnis/switches/system/EjectDiskSwitch.h"
#include "platform/desktop/SoundPlayer.h"
#include "platform/devices/linux/UDisksVolumes.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zv;

namespace {

const QString kUdisksd = QStringLiteral("/usr/libexec/udisks2/udisksd");

// Runs a tool to its end; its standard error when it failed.
bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    const bool ended = process.waitForFinished(30000);
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Why this machine cannot run the test; empty when it can.
QString missingPiece() {
    if (!QFileInfo(kUdisksd).isExecutable())
        return QStringLiteral("udisksd is not installed (Debian package udisks2)");
    if (::getuid() != 0)
        return QStringLiteral("loop devices and mounting need root");
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("this machine offers no loop devices (/dev/loop-control)");
    if (!QFileInfo::exists(QStringLiteral("/run/udev/control")))
        return QStringLiteral("udev is not running here, so udisksd would not know the loop device's file system");
    return {};
}

TEST(UDisksEject, ABusyDiskReadsInUseAndAFreeDiskGoesSayingSo) {
    if (const QString missing = missingPiece(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no private bus: " << bus.error().toStdString();

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(16 * 1024 * 1024));
    }
    QString loop;
    ASSERT_TRUE(run(QStringLiteral("/sbin/losetup"), {"--find", "--show", image}, &loop)) << "losetup failed";
    const auto detach = qScopeGuard([&] { run(QStringLiteral("/sbin/losetup"), {"--detach", loop}); });
    ASSERT_TRUE(run(QStringLiteral("/sbin/mkfs.ext4"), {"-q", "-L", "LIVEDISK", loop}));
    run(QStringLiteral("/bin/udevadm"), {"settle", "--timeout=10"});
    const QString root = dir.filePath(QStringLiteral("media/user"));
    const QString mountPoint = root + QStringLiteral("/LIVEDISK");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    ASSERT_TRUE(run(QStringLiteral("/bin/mount"), {loop, mountPoint}));
    const auto unmount = qScopeGuard([&] { run(QStringLiteral("/bin/umount"), {mountPoint}); });

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(bus.startService(kUdisksd, QStringLiteral("org.freedesktop.UDisks2"), environment));

    test::TestEnvironment t;
    UDisksVolumes volumes(bus.connect(QStringLiteral("zv-eject-client")), QStringLiteral("/proc/self/mountinfo"),
                          {root});
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return volumes.mountedVolumes().size() == 1; }))
        << "udisksd does not report the loop device mounted at " << mountPoint.toStdString();
    SoundPlayer sounds{t.bundle(), t.processes(), {QStringLiteral("/usr/bin/true")}};
    t.env().provide<Volumes>(&volumes);
    t.env().provide<SoundPlayer>(&sounds);
    EjectDiskSwitch item;

    // A file held open keeps the disk busy.
    QFile busy(mountPoint + QStringLiteral("/open.txt"));
    ASSERT_TRUE(busy.open(QIODevice::WriteOnly));
    item.operate(StateValue::on, {});
    ASSERT_TRUE(test::PrivateBus::waitUntil(
        [&] {
            t.advance(std::chrono::milliseconds(100));
            return item.statusInfo() && item.statusInfo()->isError();
        },
        30000));
    // Its meaning on the row, the service's words in the tooltip.
    EXPECT_EQ(item.statusInfo()->text, "LIVEDISK is in use");
    const QString detail = item.statusInfo()->detail;
    EXPECT_TRUE(detail.startsWith("LIVEDISK is in use: ") && detail.contains("busy")) << detail.toStdString();

    busy.close();
    item.operate(StateValue::on, {});
    EXPECT_TRUE(test::PrivateBus::waitUntil(
        [&] {
            t.advance(std::chrono::milliseconds(100));
            return item.statusInfo() == StatusInfo::info("LIVEDISK was ejected") &&
                   volumes.mountedVolumes().isEmpty();
        },
        30000));
    t.env().provide<Volumes>(static_cast<Volumes*>(nullptr));
    t.env().provide<SoundPlayer>(static_cast<SoundPlayer*>(nullptr));
}

} // namespace
