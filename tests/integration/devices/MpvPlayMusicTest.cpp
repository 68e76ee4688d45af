// The play-music switch, shown in its row, against a real player: mpv with its
// MPRIS plugin on a private session bus, looping a silent file made here, with
// no sound output. The desktop's "Music" is an entry named like mpv's own
// (mpv.desktop), so that the player's DesktopEntry names it.

#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/switches/system/PlayMusicSwitch.h"
#include "platform/desktop/linux/FreedesktopDesktopActions.h"
#include "platform/devices/BackgroundQueue.h"
#include "platform/devices/linux/DBusOutsideChanges.h"
#include "platform/system/linux/XdgAutostartLoginItems.h"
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
#include <csignal>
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

QString playbackStatus(QDBusConnection bus, const QString& service) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/mpris/MediaPlayer2"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.arguments().isEmpty() ? QString()
                                       : reply.arguments().first().value<QDBusVariant>().variant().toString();
}

// mpv's MPRIS name on the bus, or nothing.
QString mpvService(QDBusConnection bus) {
    for (const QString& name : bus.interface()->registeredServiceNames().value())
        if (name.startsWith(kMpris + "mpv"))
            return name;
    return {};
}

// The processes whose arguments hold the file: only what this test started plays it.
QList<pid_t> processesPlaying(const QString& file) {
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!number || !cmdline.open(QIODevice::ReadOnly))
            continue;
        if (cmdline.readAll().split('\0').contains(QFile::encodeName(file)))
            found << pid;
    }
    return found;
}

// The Music entry, the row showing the switch and everything it reaches, on
// the private bus; players launched from the entry may be waited for as long
// as the test likes (the wait itself is tested on virtual time elsewhere).
struct PlayMusicRow {
    test::TestEnvironment t;
    test::FakeWorkspace workspace;
    test::FakePermissions permissions;
    std::unique_ptr<FreedesktopDesktopActions> desktop;
    ThreadPoolBackgroundQueue background;
    std::unique_ptr<DBusOutsideChanges> outside;
    std::unique_ptr<PlayMusicSwitch> item;
    std::unique_ptr<SwitchCell> cell;

    PlayMusicRow(test::PrivateBus& bus, const QString& applications) {
        workspace.installedApplications["Music"] = QDir(applications).filePath("mpv.desktop");
        FreedesktopDesktopActions::Setup setup;
        setup.session = bus.connection();
        setup.applicationFolders = {applications};
        setup.scheduler = &t.scheduler();
        setup.playerLaunchWait = std::chrono::hours(24);
        desktop = std::make_unique<FreedesktopDesktopActions>(t.processes(), setup);
        outside = std::make_unique<DBusOutsideChanges>(bus.connection(), bus.connection(), *t.env().notifications);
        t.env().provide<Workspace>(&workspace);
        t.env().provide<AccessPermissions>(&permissions);
        t.env().provide<DesktopActions>(desktop.get());
        t.env().provide<BackgroundQueue>(&background);
        t.env().provide<OutsideChanges>(outside.get());
        item = std::make_unique<PlayMusicSwitch>();
        cell = std::make_unique<SwitchCell>();
        cell->setSwitchItem(item.get());
        // The row as a panel opened a while after the switch was made: its first reads are done.
        t.advance(std::chrono::milliseconds(1000));
    }
    ~PlayMusicRow() {
        cell.reset();
        item.reset();
    }
    // Real answers arrive on the event loop; the row's debounce runs on virtual time.
    bool settle(const std::function<bool()>& condition, int timeoutMs = 10000) {
        return test::PrivateBus::waitUntil(
            [&] {
                t.advance(std::chrono::milliseconds(20));
                return condition();
            },
            timeoutMs);
    }
    void click() { QTest::mouseClick(cell.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 30)); }
    QString status() const { return cell->statusTextField->isHidden() ? QString() : cell->statusTextField->text(); }
};

struct MpvPlayMusic : ::testing::Test {
    test::PrivateBus bus;
    QTemporaryDir data;
    QString plugin = mprisPlugin();
    QString silence = data.filePath("silence.wav");
    QString applications = data.filePath("applications");

    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << "no private bus: " << bus.error().toStdString();
        registerPanelResources();
        if (!SwitchRegistry::shared().classNameOf(typeid(PlayMusicSwitch)))
            SwitchRegistry::shared().registerClass<PlayMusicSwitch>(QStringLiteral("PlayMusicSwitch"));
        ASSERT_TRUE(QDir().mkpath(applications));
        ASSERT_TRUE(writeSilence(silence));
    }
    // Why mpv cannot play here; empty when it can.
    std::string mpvMissing() const {
        if (!QFileInfo(QStringLiteral("/usr/bin/mpv")).isExecutable())
            return "mpv is not installed (Debian package mpv; scripts/install-deps.sh installs it)";
        if (plugin.isEmpty())
            return "mpv's MPRIS plugin is not installed (Debian package mpv-mpris)";
        return {};
    }
    QStringList mpvArguments() const {
        return {"--no-config", "--no-terminal",   "--no-video",         "--ao=null",
                "--pause",     "--loop-file=inf", "--script=" + plugin, silence};
    }
    void writeMusicEntry(const QStringList& command) {
        QStringList exec;
        for (const QString& word : command)
            exec << XdgAutostartLoginItems::execValue(word);
        QFile entry(QDir(applications).filePath("mpv.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Music\nExec=" + exec.join(' ').toUtf8() + " %U\n");
    }
};

TEST_F(MpvPlayMusic, PlayMusicPlaysAndPausesMpvAndFollowsAnOutsidePause) {
    if (const std::string missing = mpvMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    writeMusicEntry({"/usr/bin/mpv"});
    PlayMusicRow row(bus, applications);
    SwitchCell& cell = *row.cell;
    PlayMusicSwitch& item = *row.item;
    ASSERT_TRUE(item.isEnabled());

    QProcess mpv;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    mpv.setProcessEnvironment(environment);
    mpv.start(QStringLiteral("/usr/bin/mpv"), mpvArguments());
    ASSERT_TRUE(mpv.waitForStarted(10000)) << mpv.errorString().toStdString();
    QString service;
    const bool onBus = test::PrivateBus::waitUntil([&] {
        service = mpvService(bus.connection());
        return !service.isEmpty() || mpv.state() == QProcess::NotRunning;
    });
    ASSERT_TRUE(onBus && !service.isEmpty()) << "mpv did not appear on the bus with " << plugin.toStdString() << ": "
                                             << mpv.readAllStandardError().toStdString();
    ASSERT_TRUE(row.settle([&] { return playbackStatus(bus.connection(), service) == "Paused"; }));

    // The toggle plays it, and the row turns on only on the player's word
    // (the click itself shows the toggle on until the answer).
    row.click();
    EXPECT_EQ(item.state(), StateValue::off) << "off until the player answers";
    ASSERT_TRUE(row.settle([&] { return item.state() == StateValue::on && cell.iconState() == StateValue::on; }));
    // mpv answers the toggle before it reads as playing.
    EXPECT_TRUE(row.settle([&] { return playbackStatus(bus.connection(), service) == "Playing"; }));
    EXPECT_EQ(cell.toggleState(), StateValue::on);
    EXPECT_TRUE(cell.statusTextField->isHidden());

    // A pause from outside reaches the open row, with no new read asked for.
    QDBusConnection other = bus.connect(QStringLiteral("zv-outside-controller"));
    other.call(QDBusMessage::createMethodCall(service, QStringLiteral("/org/mpris/MediaPlayer2"),
                                              QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Pause")),
               QDBus::Block, 2000);
    EXPECT_TRUE(row.settle([&] { return cell.toggleState() == StateValue::off; }));
    EXPECT_EQ(item.state(), StateValue::off);

    // And the toggle plays and pauses it again.
    row.click();
    EXPECT_TRUE(row.settle([&] { return playbackStatus(bus.connection(), service) == "Playing"; }));
    EXPECT_TRUE(row.settle([&] { return cell.toggleState() == StateValue::on; }));
    row.click();
    EXPECT_TRUE(row.settle([&] { return playbackStatus(bus.connection(), service) == "Paused"; }));
    EXPECT_TRUE(row.settle([&] { return cell.toggleState() == StateValue::off; }));

    mpv.terminate();
    mpv.waitForFinished(5000);
}

// Music is not running: the toggle starts it from its desktop entry and plays
// it, and the row turns on once mpv says it plays, never before and with no
// request to open it meanwhile.
TEST_F(MpvPlayMusic, TheToggleStartsMusicThatIsNotRunningAndTheRowTurnsOnOnceItPlays) {
    if (const std::string missing = mpvMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    // mpv starts paused: only the Play sent once it is on the bus plays it.
    writeMusicEntry(QStringList{"/usr/bin/mpv"} + mpvArguments());
    // What the entry starts finds the session bus as any program does.
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    struct Cleanup {
        QString file;
        QByteArray sessionBus;
        ~Cleanup() {
            qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus);
            for (const pid_t pid : processesPlaying(file))
                ::kill(pid, SIGTERM);
            test::PrivateBus::waitUntil([&] { return processesPlaying(file).isEmpty(); }, 5000);
        }
    } cleanup{silence, sessionBus};
    PlayMusicRow row(bus, applications);
    SwitchCell& cell = *row.cell;
    ASSERT_TRUE(mpvService(bus.connection()).isEmpty());

    row.click();
    bool askedToOpen = false;
    std::optional<QString> statusWhenOn;
    ASSERT_TRUE(row.settle(
        [&] {
            askedToOpen = askedToOpen || row.status() == "Please open Music or Spotify";
            if (row.item->state() == StateValue::on && !statusWhenOn) {
                const QString service = mpvService(bus.connection());
                statusWhenOn = service.isEmpty() ? QString() : playbackStatus(bus.connection(), service);
            }
            return cell.toggleState() == StateValue::on && cell.iconState() == StateValue::on;
        },
        30000))
        << "mpv did not start and play";
    EXPECT_EQ(statusWhenOn, QString("Playing")) << "the row is on only on the player's word";
    EXPECT_FALSE(askedToOpen);
    EXPECT_EQ(processesPlaying(silence).size(), 1) << "one mpv, started once";
    // And it stays on: the second answer of the start agrees with the player.
    for (int i = 0; i < 50; ++i) {
        row.t.advance(std::chrono::milliseconds(20));
        QCoreApplication::processEvents();
        ASSERT_EQ(cell.toggleState(), StateValue::on);
    }
}

// The Music entry names a program that is not there: the row stays off and
// says so, for as long as one looks.
TEST_F(MpvPlayMusic, AMusicEntryWhoseProgramIsMissingLeavesTheRowOffWithTheMessage) {
    writeMusicEntry({data.filePath("bin/not-installed"), "--ao=null", silence});
    PlayMusicRow row(bus, applications);
    SwitchCell& cell = *row.cell;
    row.click();
    ASSERT_TRUE(row.settle([&] { return row.status() == "Please open Music or Spotify"; }));
    for (int i = 0; i < 150; ++i) {
        row.t.advance(std::chrono::milliseconds(20));
        ASSERT_EQ(cell.toggleState(), StateValue::off);
        ASSERT_EQ(row.status(), "Please open Music or Spotify");
    }
    EXPECT_EQ(row.item->state(), StateValue::off);
}

} // namespace
