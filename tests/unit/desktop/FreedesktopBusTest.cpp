// The desktop's services on private buses: the simulated tools against a
// fake media player (MPRIS) and a fake screen saver, served from this test
// while the tools run as children; finding players and locking the screen
// against fake screen savers, a fake logind and fake locker programs.

#include "platform/desktop/AppleScriptTexts.h"
#include "platform/desktop/linux/FreedesktopDesktopActions.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/VirtualScheduler.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/FakeToolFolder.h"
#include "tests/support/MpvPlayer.h"
#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using FakePlayer = zv::test::FakeMprisPlayer;

// Ends the process group of every process whose arguments hold the text.
void endProcessGroupsRunning(const QString& argument) {
    // Each pid is looked up in /proc; a process that has ended since it was listed fails the open
    // and is skipped.
    for (const pid_t pid : zv::test::processesWithArgument(argument)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name in stat sits in parentheses and may hold spaces, so fields are counted
        // after the last ')'. Skipping ") " leaves state, parent pid, group, so index 2 is the
        // group: for "123 (radio x) S 1 456 …" it yields 456.
        const pid_t group = line.mid(line.lastIndexOf(')') + 2).split(' ').value(2).toInt();
        // A detached start has a group of its own, never this test's.
        if (group > 1 && group != ::getpgrp())
            ::kill(-group, SIGKILL);
    }
}

// Runs the work on a thread of its own while this one serves the bus.
void onWorker(const std::function<void()>& work) {
    // QThread::create runs the work on a new thread. The call asserts that the thread finishes
    // within 30000 ms, and callers read what the work stored only after this returns.
    std::unique_ptr<QThread> worker(QThread::create(work));
    worker->start();
    ASSERT_TRUE(zv::test::PrivateBus::waitUntil([&] { return worker->isFinished(); }, 30000));
}

// Records each call by name, in order, so a test can compare the exact sequence; Q_CLASSINFO sets
// the interface name its slots are exported under.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
public slots:
    void SetActive(bool active) {
        calls << (active ? QStringLiteral("SetActive(true)") : QStringLiteral("SetActive(false)"));
    }
    void Lock() { calls << QStringLiteral("Lock"); }
};

// Counts only Lock calls on the org.gnome.ScreenSaver interface.
class FakeGnomeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.ScreenSaver")
public:
    int locks = 0;
public slots:
    void Lock() { ++locks; }
};

// logind's manager and this test's session; a screen locker listening to the
// session reports it locked when lockerListens.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // The one session path GetSessionByPID hands out for any pid. FakeLoginSession is registered
    // at this same path, so the lookup and the object agree.
    static constexpr const char* kSession = "/org/freedesktop/login1/session/_31";
public slots:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(QString::fromLatin1(kSession)); }
};

// LockedHint reports the locked flag. Lock always counts the call but sets the flag only when
// lockerListens is true, which stands for logind with or without a locker that reacts.
class FakeLoginSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)
public:
    bool lockerListens = true;
    bool locked = false;
    int locks = 0;
    bool lockedHint() const { return locked; }
public slots:
    void Lock() {
        ++locks;
        locked = lockerListens;
    }
};

// Starts a private dbus-daemon for each test and connects to it. Calls that need fake services to
// answer run in child tools or on worker threads, so that this thread stays free to dispatch them.
class SessionBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // --print-address=1 writes the bus address to standard output, whose first line is read
        // below.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        // Polls the daemon's output every 100 ms for up to 10 s, waiting for the address line.
        QDeadlineTimer deadline(10000);
        while (!daemon.canReadLine() && !deadline.hasExpired())
            daemon.waitForReadyRead(100);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // Every test reuses the connection name "zv-test-bus", so TearDown must disconnect it by
        // that name before the next SetUp connects again.
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "zv-test-bus"));
        ASSERT_TRUE(bus->isConnected());
    }
    void TearDown() override {
        if (bus)
            QDBusConnection::disconnectFromBus("zv-test-bus");
        // The daemon runs with --nofork, so killing this child ends the bus.
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }

    // Registers the object before claiming the service name, so a client that sees the name can
    // already call the object. The object must outlive its registration.
    void serve(const QString& service, const QString& path, QObject* object) {
        ASSERT_TRUE(bus->registerObject(path, object,
                                        QDBusConnection::ExportAdaptors | QDBusConnection::ExportAllSlots |
                                            QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(bus->registerService(service));
    }

    // Runs a simulated tool while this process keeps answering on the bus.
    QByteArray tool(const QString& name, const QStringList& arguments, int* exitStatus = nullptr) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert("ZELVARNIS_PREFERENCES_DIR", root.filePath("Preferences"));
        environment.insert("XDG_DATA_HOME", root.filePath("data"));
        environment.remove("ZELVARNIS_SIM_DESKTOP_LOG");
        process.setProcessEnvironment(environment);
        process.start(QDir(ZV_BUNDLE_DIR).filePath("libexec/sim/" + name), arguments);
        QDeadlineTimer deadline(20000);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            process.waitForFinished(10);
        }
        if (exitStatus)
            *exitStatus = process.exitCode();
        return process.readAllStandardOutput();
    }
    // Runs the simulated osascript on a compiled script from the bundle's Resources/scripts
    // folder.
    QByteArray script(const char* name) {
        return tool("osascript", {QDir(ZV_BUNDLE_DIR).filePath(QStringLiteral("Resources/scripts/%1.scpt").arg(name))});
    }

    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> bus;
    QTemporaryDir root;
};

} // namespace

TEST_F(SessionBus, SpotifyScriptsTalkToTheMprisPlayer) {
    // With no player on the bus, the script reports the player as not running.
    EXPECT_EQ(script("spotifyGetState"), "notRunning\n");
    FakePlayer player;
    serve("org.mpris.MediaPlayer2.spotify", "/org/mpris/MediaPlayer2", &player);
    EXPECT_EQ(script("spotifyGetState"), "pause\n");
    EXPECT_EQ(script("spotifyGetCurrentTrack"), "Artist-Song\n");
    // The toggle is counted by the fake, and the next state query reports playing.
    EXPECT_EQ(script("spotifyTogglePlayPause"), "playing\n");
    EXPECT_EQ(player.toggles, 1);
    EXPECT_EQ(script("spotifyGetState"), "playing\n");
    // Without an artist in the track metadata, the output loses its "Artist-" prefix.
    player.track.remove("xesam:artist");
    EXPECT_EQ(script("spotifyGetCurrentTrack"), "Song\n");
}

TEST_F(SessionBus, ScreenSaverAndLockGoThroughTheScreenSaverService) {
    FakeScreenSaver saver;
    serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", &saver);
    int status = -1;
    // The screen-saver request and then the lock text must reach the fake as SetActive(true)
    // followed by Lock.
    tool("open", {"-a", "ScreenSaverEngine"}, &status);
    EXPECT_EQ(status, 0);
    tool("osascript", {"-e", zv::AppleScriptTexts::lockScreen()}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(saver.calls, (QStringList{"SetActive(true)", "Lock"}));
}

// Players are found by what they say of themselves, not by a bus name made
// from the application's name: the desktop's "Music" here is org.example.Tunes.
TEST_F(SessionBus, APlayerIsFoundByItsDesktopEntryElseItsIdentity) {
    QDir().mkpath(root.filePath("applications"));
    QFile entry(root.filePath("applications/org.example.Tunes.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Music\nExec=tunes\n");
    entry.close();
    // A playing player under a bus name ending in "music" is the wrong answer for "Music" and must
    // not be chosen.
    FakePlayer other(QStringLiteral("Music Box"), QStringLiteral("musicbox"));
    other.status = QStringLiteral("Playing");
    serve("org.mpris.MediaPlayer2.music", "/org/mpris/MediaPlayer2", &other);
    // A second connection lets Tunes hold its own bus name, with an instance suffix no one could
    // derive from the application's name.
    QDBusConnection second = QDBusConnection::connectToBus(address, "zv-test-bus-2");
    FakePlayer tunes(QStringLiteral("Tunes"), QStringLiteral("org.example.Tunes"));
    ASSERT_TRUE(second.registerObject("/org/mpris/MediaPlayer2", &tunes, QDBusConnection::ExportAdaptors));
    ASSERT_TRUE(second.registerService("org.mpris.MediaPlayer2.Tunes.instance4711"));

    zv::QtProcessRunner processes;
    zv::FreedesktopDesktopActions::Setup setup;
    setup.session = *bus;
    setup.applicationFolders = {root.filePath("applications")};
    zv::FreedesktopDesktopActions desktop(processes, setup);
    // The players answer on this thread: ask from another.
    const auto service = [&](const QString& player) {
        std::optional<QString> found;
        onWorker([&] { found = desktop.mprisService(player); });
        return found;
    };
    // "Music" is the Name in org.example.Tunes.desktop, so the player tied to that entry is found,
    // not the playing one under the name ending in "music".
    EXPECT_EQ(service("Music"), "org.mpris.MediaPlayer2.Tunes.instance4711");
    std::optional<zv::PlayerStatus> status;
    bool toggled = false;
    onWorker([&] {
        status = desktop.playerStatus("Music");
        toggled = desktop.playerPlayPause("Music");
    });
    // The player reads as paused, and the single toggle reaches only the Tunes fake.
    EXPECT_EQ(status, zv::PlayerStatus::paused);
    EXPECT_TRUE(toggled);
    EXPECT_EQ(tunes.toggles, 1);
    EXPECT_EQ(other.toggles, 0);
    // No desktop entry of that name: the player's own name for itself.
    EXPECT_EQ(service("Tunes"), "org.mpris.MediaPlayer2.Tunes.instance4711");
    EXPECT_EQ(service("Spotify"), std::nullopt);
    // Empty, dotted, spaced, path-like and newline-ended names all find no service.
    for (const char* name : {"", "a.b", "x y", "../x", "Music\n"})
        EXPECT_EQ(service(name), std::nullopt) << name;
    // The second connection is dropped by name before the fakes it serves are destroyed.
    QDBusConnection::disconnectFromBus("zv-test-bus-2");
}

// A player that is not running is started from its desktop entry, with no
// shell, and asked to play once a player of that entry appears on the bus.
TEST_F(SessionBus, ALaunchedPlayerIsAskedToPlayOnceItAppearsOrReportedAfterTheWait) {
    // The fake programs record each run's arguments, read back through runs().
    zv::test::FakeToolFolder tools(root.filePath("bin"));
    tools.install("tunes");
    tools.install("radio");
    const auto entry = [&](const QString& file, const QString& name, const QString& exec) {
        QDir().mkpath(root.filePath("applications"));
        QFile text(root.filePath("applications/" + file));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(name, exec).toUtf8());
    };
    // The quoted program path keeps the Exec valid, and the expected run is just "--name=Music":
    // %c becomes the Name, %U becomes nothing.
    entry("org.example.Tunes.desktop", "Music", "\"" + tools.path("tunes") + "\" --name=%c %U");
    entry("radio.desktop", "Radio", tools.path("radio"));
    entry("silence.desktop", "Silence", root.filePath("bin/not-installed") + " %U");
    entry("broken.desktop", "Broken", "\"" + tools.path("tunes"));

    // Time moves only when the test advances the scheduler, so the 15 s wait below is stepped by
    // hand.
    zv::VirtualScheduler scheduler;
    zv::QtProcessRunner processes;
    zv::FreedesktopDesktopActions::Setup setup;
    setup.session = *bus;
    setup.applicationFolders = {root.filePath("applications")};
    setup.scheduler = &scheduler;
    zv::FreedesktopDesktopActions desktop(processes, setup);

    // Nothing to start: refused at once, with the reason; a missing program by its name.
    using Kind = zv::PlayerProblem::Kind;
    // Each refusal must return false at once, fill in the problem, and never call back; the
    // callback fails the test if it runs.
    const struct {
        const char* player;
        Kind kind;
        QString program;
        const char* reason;
    } refusals[] = {{"Silence", Kind::programMissing, root.filePath("bin/not-installed"), "is not installed"},
                    {"Broken", Kind::other, {}, "unclosed quote"},
                    {"Nobody", Kind::other, {}, "no application named Nobody"}};
    for (const auto& c : refusals) {
        zv::PlayerProblem problem;
        EXPECT_FALSE(desktop.launchPlayer(
            c.player, [](const std::optional<zv::PlayerProblem>&) { FAIL(); }, &problem))
            << c.player;
        EXPECT_EQ(problem.kind, c.kind) << c.player;
        EXPECT_EQ(problem.program, c.program) << c.player;
        EXPECT_TRUE(problem.detail.contains(c.reason)) << problem.detail.toStdString();
    }
    // With a connected session bus, players are not reported as unreachable.
    EXPECT_EQ(desktop.playersUnreachable(), std::nullopt);

    // Two toggles while it starts: one program, one Play, both answered.
    QList<std::optional<QString>> played;
    // Stores no value on success, or the problem's detail text on failure.
    const auto record = [&](const std::optional<zv::PlayerProblem>& problem) {
        played << (problem ? std::optional<QString>(problem->detail) : std::nullopt);
    };
    zv::PlayerProblem error;
    // Two launches before any player appears: only one program run is expected, and both callbacks
    // are answered by the same Play.
    ASSERT_TRUE(desktop.launchPlayer("Music", record, &error)) << error.detail.toStdString();
    ASSERT_TRUE(desktop.launchPlayer("Music", record, &error)) << error.detail.toStdString();
    ASSERT_TRUE(zv::test::PrivateBus::waitUntil([&] { return tools.runs("tunes").size() == 1; }));
    EXPECT_EQ(tools.runs("tunes").first(), QStringList{"--name=Music"});
    // Another player that comes meanwhile is not taken for it.
    FakePlayer other(QStringLiteral("Music Box"), QStringLiteral("musicbox"));
    // This player comes up while Tunes is starting and must not be taken for it.
    serve("org.mpris.MediaPlayer2.musicbox", "/org/mpris/MediaPlayer2", &other);
    QDBusConnection second = QDBusConnection::connectToBus(address, "zv-test-bus-launched");
    FakePlayer tunes(QStringLiteral("Tunes"), QStringLiteral("org.example.Tunes"));
    ASSERT_TRUE(second.registerObject("/org/mpris/MediaPlayer2", &tunes, QDBusConnection::ExportAdaptors));
    ASSERT_TRUE(second.registerService("org.mpris.MediaPlayer2.Tunes.instance99"));
    // Waits until both callbacks of the two launches have run.
    ASSERT_TRUE(zv::test::PrivateBus::waitUntil([&] { return played.size() == 2; }));
    EXPECT_EQ(played, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(tunes.plays, 1);
    EXPECT_EQ(tunes.toggles, 0) << "a fresh player may play already: Play, never a toggle";
    EXPECT_EQ(other.plays, 0);
    EXPECT_EQ(tools.runs("tunes").size(), 1);

    // A program that runs but shows no player: reported once the wait is over.
    tools.install("radio", 0, {}, std::chrono::seconds(60));
    // The scope guard kills the radio's process group at the end of the test, including when an
    // assertion returns early.
    const auto stopRadio = qScopeGuard([&] { endProcessGroupsRunning(tools.path("radio")); });
    played.clear();
    ASSERT_TRUE(desktop.launchPlayer("Radio", record, &error)) << error.detail.toStdString();
    ASSERT_TRUE(zv::test::PrivateBus::waitUntil([&] { return tools.runs("radio").size() == 1; }));
    // After 14900 ms nothing is reported. The next 100 ms reaches 15000 ms and yields exactly one
    // report, which names the 15 s wait.
    scheduler.advance(std::chrono::milliseconds(14900));
    QCoreApplication::processEvents();
    EXPECT_TRUE(played.isEmpty());
    scheduler.advance(std::chrono::milliseconds(100));
    ASSERT_EQ(played.size(), 1);
    ASSERT_TRUE(played[0]);
    EXPECT_TRUE(played[0]->contains("within 15 s")) << played[0]->toStdString();

    // While it still runs, a second launch starts no second copy: it waits for
    // that program's player, here one that was on the bus already.
    FakePlayer radio(QStringLiteral("Radio"), QStringLiteral("radio"));
    QDBusConnection third = QDBusConnection::connectToBus(address, "zv-test-bus-radio");
    ASSERT_TRUE(third.registerObject("/org/mpris/MediaPlayer2", &radio, QDBusConnection::ExportAdaptors));
    ASSERT_TRUE(third.registerService("org.mpris.MediaPlayer2.radio"));
    played.clear();
    ASSERT_TRUE(desktop.launchPlayer("Radio", record, &error)) << error.detail.toStdString();
    ASSERT_TRUE(zv::test::PrivateBus::waitUntil([&] { return played.size() == 1; }));
    EXPECT_EQ(played[0], std::nullopt);
    EXPECT_EQ(radio.plays, 1);
    // The 300 ms pause gives a wrongly started second copy time to show up in the run count.
    QTest::qWait(300);
    EXPECT_EQ(tools.runs("radio").size(), 1) << "a second copy was started";
    QDBusConnection::disconnectFromBus("zv-test-bus-radio");
    QDBusConnection::disconnectFromBus("zv-test-bus-launched");
}

// Without a session bus no player can be reached, and the answer says so.
TEST(SessionBusMissing, PlayersAreUnreachableAndNothingIsLaunched) {
    // A QDBusConnection made from a name that was never connected is not connected. It stands for
    // a missing session bus: playersUnreachable reports noSessionBus, and launchPlayer refuses
    // without calling back.
    zv::VirtualScheduler scheduler;
    zv::QtProcessRunner processes;
    zv::FreedesktopDesktopActions::Setup setup;
    setup.session = QDBusConnection(QStringLiteral("zv-test-never-connected"));
    setup.scheduler = &scheduler;
    zv::FreedesktopDesktopActions desktop(processes, setup);
    const auto unreachable = desktop.playersUnreachable();
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->kind, zv::PlayerProblem::Kind::noSessionBus);
    zv::PlayerProblem problem;
    EXPECT_FALSE(desktop.launchPlayer(
        "Music", [](const std::optional<zv::PlayerProblem>&) { FAIL(); }, &problem));
    EXPECT_EQ(problem.kind, zv::PlayerProblem::Kind::noSessionBus);
}

// The lockers in turn, on a private session bus and a private system bus
// with fake locker programs: the first that works locks, and with none the
// answer says why.
TEST(ScreenLockers, EachIsTriedInTurnAndNoneMeansAReason) {
    // The expected order is the freedesktop screen saver, then the org.gnome one, then logind
    // confirmed through LockedHint, then the locker programs in turn. In the "logind without a
    // locker" case, Lock reaches the session but LockedHint stays false through the 300 ms wait,
    // so the first program, exiting 0, does the lock. In "xdg-screensaver fails", that program
    // exits 4, the missing one is skipped and the last program locks.
    zv::test::PrivateBus session;
    zv::test::PrivateBus system;
    if (!session.isRunning() || !system.isRunning())
        GTEST_SKIP() << "no private bus";
    QTemporaryDir folder;
    zv::test::FakeToolFolder tools(folder.filePath("bin"));
    struct Case {
        const char* name;
        bool freedesktop, gnome, logind, lockerListens, xdg;
        int xdgStatus;
        bool locked;
        const char* lockedBy; // "freedesktop", "gnome", "logind", "xdg-screensaver" or "desktop"
    };
    const Case cases[] = {
        {"desktop screen saver", true, true, true, true, true, 0, true, "freedesktop"},
        {"GNOME's own", false, true, true, true, true, 0, true, "gnome"},
        {"logind with a locker", false, false, true, true, true, 0, true, "logind"},
        {"logind without a locker", false, false, true, false, true, 0, true, "xdg-screensaver"},
        {"xdg-screensaver fails", false, false, false, false, true, 4, true, "desktop"},
        {"nothing", false, false, false, false, false, 0, false, ""},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // Fresh connection names each round keep one round's registrations from reaching the next;
        // the services are also released at the end of the round.
        QDBusConnection sessionPeer = session.connect(QStringLiteral("zv-saver-%1").arg(round));
        QDBusConnection systemPeer = system.connect(QStringLiteral("zv-logind-%1").arg(round));
        FakeScreenSaver saver;
        FakeGnomeScreenSaver gnome;
        FakeLoginManager manager;
        FakeLoginSession loginSession;
        loginSession.lockerListens = c.lockerListens;
        if (c.freedesktop) {
            ASSERT_TRUE(
                sessionPeer.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(sessionPeer.registerService("org.freedesktop.ScreenSaver"));
        }
        if (c.gnome) {
            ASSERT_TRUE(sessionPeer.registerObject("/org/gnome/ScreenSaver", &gnome, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(sessionPeer.registerService("org.gnome.ScreenSaver"));
        }
        if (c.logind) {
            ASSERT_TRUE(
                systemPeer.registerObject("/org/freedesktop/login1", &manager, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(
                systemPeer.registerObject(FakeLoginManager::kSession, &loginSession,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
            ASSERT_TRUE(systemPeer.registerService("org.freedesktop.login1"));
        }
        // Per-round program names keep each round's run counts apart; the xdg program exits with
        // the case's status.
        const QString xdg = QStringLiteral("xdg-screensaver-%1").arg(round);
        const QString own = QStringLiteral("light-locker-command-%1").arg(round);
        tools.install(xdg, c.xdgStatus);
        tools.install(own);
        zv::FreedesktopDesktopActions::Setup setup;
        setup.session = session.connection();
        setup.system = system.connection();
        // Bounds how long LockedHint is waited for before logind counts as failed.
        setup.lockedHintWait = std::chrono::milliseconds(300);
        // The list is the xdg program, a missing program and the second program. When the case has
        // no xdg program, the list is only the missing one, so no locker program can run.
        setup.lockerCommands = {{tools.path(xdg), "lock"}, {folder.filePath("bin/not-installed"), "--lock"}};
        if (c.xdg)
            setup.lockerCommands << QStringList{tools.path(own), "--lock"};
        else
            setup.lockerCommands = {{folder.filePath("bin/not-installed"), "--lock"}};
        zv::QtProcessRunner processes;
        zv::FreedesktopDesktopActions desktop(processes, setup);

        // The bus calls are answered by this thread: lock from another.
        QString error;
        bool locked = false;
        onWorker([&] { locked = desktop.lockScreen(&error); });

        EXPECT_EQ(locked, c.locked) << error.toStdString();
        const QString by = QString::fromLatin1(c.lockedBy);
        // The freedesktop saver is asked only to Lock, never SetActive, and only when it is the
        // locker that works.
        EXPECT_EQ(saver.calls, by == "freedesktop" ? QStringList{"Lock"} : QStringList{});
        EXPECT_EQ(gnome.locks, by == "gnome" ? 1 : 0);
        // logind's Lock is expected whenever logind is served and neither screen saver is, whether
        // or not a locker reacts.
        EXPECT_EQ(loginSession.locks, c.logind && !c.freedesktop && !c.gnome ? 1 : 0);
        EXPECT_EQ(tools.runs(xdg).size(), by == "xdg-screensaver" || by == "desktop" ? 1 : 0);
        EXPECT_EQ(tools.runs(own).size(), by == "desktop" ? 1 : 0);
        if (!c.locked) {
            // With nothing working, the error names each service tried and says that no locker
            // program is installed.
            for (const char* reason : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver", "logind",
                                       "no screen locker program is installed"})
                EXPECT_TRUE(error.contains(QLatin1String(reason))) << error.toStdString();
        }
        sessionPeer.unregisterService("org.freedesktop.ScreenSaver");
        sessionPeer.unregisterService("org.gnome.ScreenSaver");
        systemPeer.unregisterService("org.freedesktop.login1");
    }
}

#include "FreedesktopBusTest.moc"
