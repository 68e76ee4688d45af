// The play-music switch, shown in its row, against a real player: mpv with its
// MPRIS plugin on a private session bus, looping a silent file made here, with
// no sound output. The desktop's "Music" is an entry named like mpv's own
// (mpv.desktop), so that the player's DesktopEntry names it, or one saved
// under a name of its own (music.desktop), whose player is known only as the
// one started from it.

#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/switches/system/PlayMusicSwitch.h"
#include "platform/desktop/linux/FreedesktopDesktopActions.h"
#include "platform/devices/BackgroundQueue.h"
#include "platform/devices/linux/DBusOutsideChanges.h"
#include "platform/system/linux/XdgAutostartLoginItems.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/MpvPlayer.h"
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
#include <csignal>
#include <gtest/gtest.h>

using namespace zv;

namespace {

const QString kMpris = QStringLiteral("org.mpris.MediaPlayer2.");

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

    PlayMusicRow(test::PrivateBus& bus, const QString& applications, const QString& entry = "mpv.desktop") {
        workspace.installedApplications["Music"] = QDir(applications).filePath(entry);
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

// What an entry starts finds the private session bus as any program does;
// the players that played the file are ended afterwards.
struct StartedPlayers {
    QString file;
    QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    StartedPlayers(test::PrivateBus& bus, QString played) : file(std::move(played)) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    }
    ~StartedPlayers() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus);
        for (const pid_t pid : test::processesWithArgument(file))
            ::kill(pid, SIGTERM);
        test::PrivateBus::waitUntil([&] { return test::processesWithArgument(file).isEmpty(); }, 5000);
    }
};

struct MpvPlayMusic : ::testing::Test {
    test::PrivateBus bus;
    QTemporaryDir data;
    QString plugin = test::mprisPlugin();
    QString silence = data.filePath("silence.wav");
    QString applications = data.filePath("applications");

    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << "no private bus: " << bus.error().toStdString();
        registerPanelResources();
        if (!SwitchRegistry::shared().classNameOf(typeid(PlayMusicSwitch)))
            SwitchRegistry::shared().registerClass<PlayMusicSwitch>(QStringLiteral("PlayMusicSwitch"));
        ASSERT_TRUE(QDir().mkpath(applications));
        ASSERT_TRUE(test::writeSilence(silence));
    }
    // Why mpv cannot play here; empty when it can.
    std::string mpvMissing() const { return test::mpvMissing().toStdString(); }
    QStringList mpvArguments() const { return test::mpvArguments(silence); }
    void writeMusicEntry(const QStringList& command, const QString& file = "mpv.desktop") {
        QStringList exec;
        for (const QString& word : command)
            exec << XdgAutostartLoginItems::execValue(word);
        QFile entry(QDir(applications).filePath(file));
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
    // The track's name follows by a read of its own: no error, the title.
    EXPECT_TRUE(row.settle([&] { return row.status() == "silence.wav"; })) << row.status().toStdString();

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
    const StartedPlayers started(bus, silence);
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
    EXPECT_EQ(test::processesWithArgument(silence).size(), 1) << "one mpv, started once";
    // And it stays on: the second answer of the start agrees with the player.
    for (int i = 0; i < 50; ++i) {
        row.t.advance(std::chrono::milliseconds(20));
        QCoreApplication::processEvents();
        ASSERT_EQ(cell.toggleState(), StateValue::on);
    }
}

// What the toggle started from a "Music" entry of its own name (music.desktop)
// calls itself mpv on the bus: it is still the player the row drives. Clicks
// while it starts and while it runs never start a second copy; once it plays,
// two more clicks pause and play that one player, and after a restart of the
// application the row still drives it. Players are counted as processes, not
// as the switch counts them.
TEST_F(MpvPlayMusic, AMusicEntryOfItsOwnNameDrivesThePlayerItStartedAndOnlyThatOne) {
    if (const std::string missing = mpvMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    writeMusicEntry(QStringList{"/usr/bin/mpv"} + mpvArguments(), "music.desktop");
    const StartedPlayers started(bus, silence);
    auto first = std::make_unique<PlayMusicRow>(bus, applications, "music.desktop");
    PlayMusicRow& row = *first;
    SwitchCell& cell = *row.cell;
    ASSERT_TRUE(mpvService(bus.connection()).isEmpty());

    // Two clicks before the player is there: one start.
    row.click();
    row.click();
    QString service;
    ASSERT_TRUE(row.settle(
        [&] {
            service = mpvService(bus.connection());
            return !service.isEmpty() && playbackStatus(bus.connection(), service) == "Playing" &&
                   cell.toggleState() == StateValue::on && cell.iconState() == StateValue::on;
        },
        30000))
        << "the row did not turn on with the player playing (" << service.toStdString() << ", "
        << row.status().toStdString() << ")";
    EXPECT_EQ(test::processesWithArgument(silence).size(), 1) << "more than one player was started";

    // That player, paused and played again by the row; still the only one.
    row.click();
    EXPECT_TRUE(row.settle([&] {
        return playbackStatus(bus.connection(), service) == "Paused" && cell.toggleState() == StateValue::off;
    })) << row.status().toStdString();
    EXPECT_EQ(test::processesWithArgument(silence).size(), 1) << "the pause started another player";
    row.click();
    EXPECT_TRUE(row.settle([&] {
        return playbackStatus(bus.connection(), service) == "Playing" && cell.toggleState() == StateValue::on;
    })) << row.status().toStdString();
    EXPECT_EQ(test::processesWithArgument(silence).size(), 1) << "the play started another player";
    EXPECT_EQ(mpvService(bus.connection()), service);

    // The application starts again: the player it started before is still Music.
    first.reset();
    PlayMusicRow again(bus, applications, "music.desktop");
    EXPECT_TRUE(again.settle([&] { return again.cell->toggleState() == StateValue::on; }))
        << "the playing player was not recognised after the restart";
    again.click();
    EXPECT_TRUE(again.settle([&] {
        return playbackStatus(bus.connection(), service) == "Paused" && again.cell->toggleState() == StateValue::off;
    })) << again.status().toStdString();
    EXPECT_EQ(test::processesWithArgument(silence).size(), 1) << "a second player was started after the restart";
}

// The Music entry names a program that is not there: the row stays off and
// says which, for as long as one looks.
TEST_F(MpvPlayMusic, AMusicEntryWhoseProgramIsMissingLeavesTheRowOffSayingWhich) {
    writeMusicEntry({data.filePath("bin/not-installed"), "--ao=null", silence});
    PlayMusicRow row(bus, applications);
    SwitchCell& cell = *row.cell;
    row.click();
    ASSERT_TRUE(row.settle([&] { return row.status() == "Program missing: not-installed"; }));
    EXPECT_EQ(cell.statusTextField->toolTip(), "Program missing: " + data.filePath("bin/not-installed"));
    for (int i = 0; i < 150; ++i) {
        row.t.advance(std::chrono::milliseconds(20));
        ASSERT_EQ(cell.toggleState(), StateValue::off);
        ASSERT_EQ(row.status(), "Program missing: not-installed");
    }
    EXPECT_EQ(row.item->state(), StateValue::off);
}

} // namespace
