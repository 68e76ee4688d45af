// The play-music switch, shown in its row, against a real player: mpv with its
// MPRIS plugin on a private session bus, looping a silent file made here, with
// no sound output. The desktop's "Music" is mpv's own desktop entry.

#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/switches/system/PlayMusicSwitch.h"
#include "platform/desktop/linux/FreedesktopDesktopActions.h"
#include "platform/devices/BackgroundQueue.h"
#include "platform/devices/linux/DBusOutsideChanges.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace zv;

namespace {

const QString kMpris = QStringLiteral("org.mpris.MediaPlayer2.");

// Where Debian's mpv-mpris puts the plugin; mpv loads it with --script even
// when the user's and the system's configurations are left out.
QString mprisPlugin() {
    for (const char* path : {"/usr/lib/mpv-mpris/mpris.so", "/etc/mpv/scripts/mpris.so"})
        if (QFileInfo(QString::fromLatin1(path)).isReadable())
            return QString::fromLatin1(path);
    return {};
}

// One second of 8 kHz, 8-bit mono silence as a WAV file.
bool writeSilence(const QString& path) {
    constexpr quint32 rate = 8000;
    QByteArray wav("RIFF");
    const auto le32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto le16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char*>(&v), 2);
    };
    le32(36 + rate);
    wav.append("WAVEfmt ");
    le32(16);
    le16(1); // PCM
    le16(1); // mono
    le32(rate);
    le32(rate); // bytes per second
    le16(1);    // block align
    le16(8);    // bits per sample
    wav.append("data");
    le32(rate);
    wav.append(QByteArray(rate, char(0x80))); // the 8-bit midpoint is silence
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

struct Mpv {
    QProcess process;
    QString service;
};

QString playbackStatus(QDBusConnection bus, const QString& service) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/mpris/MediaPlayer2"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.arguments().isEmpty() ? QString()
                                       : reply.arguments().first().value<QDBusVariant>().variant().toString();
}

TEST(MpvPlayer, PlayMusicPlaysAndPausesMpvAndFollowsAnOutsidePause) {
    if (!QFileInfo(QStringLiteral("/usr/bin/mpv")).isExecutable())
        GTEST_SKIP() << "mpv is not installed (Debian package mpv; scripts/install-deps.sh installs it)";
    const QString plugin = mprisPlugin();
    if (plugin.isEmpty())
        GTEST_SKIP() << "mpv's MPRIS plugin is not installed (Debian package mpv-mpris)";
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no private bus: " << bus.error().toStdString();
    registerPanelResources();
    if (!SwitchRegistry::shared().classNameOf(typeid(PlayMusicSwitch)))
        SwitchRegistry::shared().registerClass<PlayMusicSwitch>(QStringLiteral("PlayMusicSwitch"));

    QTemporaryDir data;
    ASSERT_TRUE(QDir().mkpath(data.filePath("applications")));
    const QString entry = data.filePath("applications/mpv.desktop");
    QFile entryFile(entry);
    ASSERT_TRUE(entryFile.open(QIODevice::WriteOnly));
    entryFile.write("[Desktop Entry]\nType=Application\nName=Music\nExec=mpv %U\n");
    entryFile.close();
    const QString silence = data.filePath("silence.wav");
    ASSERT_TRUE(writeSilence(silence));

    test::TestEnvironment t;
    test::FakeWorkspace workspace;
    workspace.installedApplications["Music"] = entry;
    test::FakePermissions permissions;
    FreedesktopDesktopActions::Setup setup;
    setup.session = bus.connection();
    setup.applicationFolders = {data.filePath("applications")};
    FreedesktopDesktopActions desktop(t.processes(), setup);
    ThreadPoolBackgroundQueue background;
    DBusOutsideChanges outside(bus.connection(), bus.connection(), *t.env().notifications);
    t.env().provide<Workspace>(&workspace);
    t.env().provide<AccessPermissions>(&permissions);
    t.env().provide<DesktopActions>(&desktop);
    t.env().provide<BackgroundQueue>(&background);
    t.env().provide<OutsideChanges>(&outside);

    PlayMusicSwitch item;
    ASSERT_TRUE(item.isEnabled());
    SwitchCell cell;
    cell.setSwitchItem(&item);
    // Real answers arrive on the event loop; the row's debounce runs on virtual time.
    const auto settle = [&](const std::function<bool()>& condition) {
        return test::PrivateBus::waitUntil([&] {
            t.advance(std::chrono::milliseconds(20));
            return condition();
        });
    };
    const auto click = [&] { QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30)); };
    // The row as a panel opened a while after the switch was made: its first reads are done.
    t.advance(std::chrono::milliseconds(1000));

    // No player yet: the row stays off and says so, for as long as one looks.
    click();
    ASSERT_TRUE(settle([&] { return cell.statusTextField->text() == "Please open Music or Spotify"; }));
    for (int i = 0; i < 150; ++i) {
        t.advance(std::chrono::milliseconds(20));
        ASSERT_EQ(cell.toggleState(), StateValue::off);
        ASSERT_EQ(cell.statusTextField->text(), "Please open Music or Spotify");
        ASSERT_FALSE(cell.statusTextField->isHidden());
    }

    Mpv mpv;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    mpv.process.setProcessEnvironment(environment);
    mpv.process.start(QStringLiteral("/usr/bin/mpv"), {"--no-config", "--no-terminal", "--no-video", "--ao=null",
                                                       "--pause", "--loop-file=inf", "--script=" + plugin, silence});
    ASSERT_TRUE(mpv.process.waitForStarted(10000)) << mpv.process.errorString().toStdString();
    const bool onBus = test::PrivateBus::waitUntil([&] {
        for (const QString& name : bus.connection().interface()->registeredServiceNames().value())
            if (name.startsWith(kMpris + "mpv"))
                mpv.service = name;
        return !mpv.service.isEmpty() || mpv.process.state() == QProcess::NotRunning;
    });
    ASSERT_TRUE(onBus && !mpv.service.isEmpty()) << "mpv did not appear on the bus with " << plugin.toStdString()
                                                 << ": " << mpv.process.readAllStandardError().toStdString();
    ASSERT_TRUE(settle([&] { return playbackStatus(bus.connection(), mpv.service) == "Paused"; }));

    // The toggle plays it, and the row turns on only on the player's word.
    click();
    ASSERT_TRUE(settle([&] { return cell.toggleState() == StateValue::on && cell.statusTextField->isHidden(); }))
        << "the error of the earlier try goes with this change";
    EXPECT_EQ(playbackStatus(bus.connection(), mpv.service), "Playing");
    EXPECT_EQ(cell.iconState(), StateValue::on);

    // A pause from outside reaches the open row, with no new read asked for.
    QDBusConnection other = bus.connect(QStringLiteral("zv-outside-controller"));
    other.call(QDBusMessage::createMethodCall(mpv.service, QStringLiteral("/org/mpris/MediaPlayer2"),
                                              QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Pause")),
               QDBus::Block, 2000);
    EXPECT_TRUE(settle([&] { return cell.toggleState() == StateValue::off; }));
    EXPECT_EQ(item.state(), StateValue::off);

    // And the toggle plays and pauses it again.
    click();
    EXPECT_TRUE(settle([&] { return playbackStatus(bus.connection(), mpv.service) == "Playing"; }));
    EXPECT_TRUE(settle([&] { return cell.toggleState() == StateValue::on; }));
    click();
    EXPECT_TRUE(settle([&] { return playbackStatus(bus.connection(), mpv.service) == "Paused"; }));
    EXPECT_TRUE(settle([&] { return cell.toggleState() == StateValue::off; }));

    mpv.process.terminate();
    mpv.process.waitForFinished(5000);
}

} // namespace
