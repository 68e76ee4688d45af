// Switches as a user reaches them: the real application under Xvfb with a
// tray host, clicked in its panel or driven by a shortcut, against the X
// server, a PulseAudio of the test's own and the desktop's settings in a key
// file. A row that says on must mean the thing is on; where nothing could be
// done, the user is told.

#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "platform/desktop/Shortcut.h"
#include "platform/desktop/linux/FreedesktopDesktopActions.h"
#include "tests/integration/tray/TrayPanelFixture.h"
#include "tests/support/MpvPlayer.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/PulseAudioServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <csignal>
#include <xcb/screensaver.h>

using namespace zv;

namespace {

class SwitchesThroughThePanel : public test::TrayPanelTest {
protected:
    void closePanel() {
        session.click({200, 600});
        ASSERT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, 5000));
    }
    // Ctrl+Alt+K (key code 45 on Xvfb's US layout) for the switch, stored
    // while the application is stopped.
    void bindShortcut(const QString& className) {
        test::StoredSwitches stored(session);
        ASSERT_TRUE(stored.context) << qPrintable(stored.error);
        Shortcut shortcut;
        shortcut.keyCode = 45;
        shortcut.modifierFlags = Shortcut::kControl | Shortcut::kOption;
        shortcut.characters = QStringLiteral("k");
        for (SwitchDescriptor& row : stored.rows)
            if (row.switchClassName() == className)
                row.setShortcut(shortcut.dictionary());
        ASSERT_FALSE(stored.context->save());
    }
    // The desktop's own settings in the session's key file, as its settings
    // application leaves them.
    QString keyfile() { return session.home().filePath(QStringLiteral("config/glib-2.0/settings/keyfile")); }
    QString desktopSettings() {
        QFile file(keyfile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The simulated tools act on this session for real (its X server): no
    // log of desktop actions. The session has no session bus; the test gives
    // it an empty system bus in place of logind.
    QProcessEnvironment applicationEnvironmentActingForReal() {
        QProcessEnvironment environment = applicationEnvironment();
        environment.remove(QStringLiteral("ZELVARNIS_SIM_DESKTOP_LOG"));
        return environment;
    }
    // Session buses started on this test's X display, as libdbus autolaunches
    // one (dbus-launch and a dbus-daemon --session); ended once found.
    static QStringList busProcessesOnThisDisplay() {
        const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
        QStringList found;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t id = pid.toInt(&number);
            if (!number)
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (!comm.open(QIODevice::ReadOnly))
                continue;
            const QByteArray name = comm.readAll().trimmed();
            if (name != "dbus-daemon" && name != "dbus-launch")
                continue;
            // A private bus of a test runs from its own configuration.
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (name == "dbus-daemon" &&
                (!commandLine.open(QIODevice::ReadOnly) || !commandLine.readAll().split('\0').contains("--session")))
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(display))
                continue;
            found << QStringLiteral("%1 %2").arg(QString::fromLatin1(name), pid);
            ::kill(id, SIGTERM);
        }
        return found;
    }
    void startActingForReal() {
        PreferencesStore store(session.preferencesDirectory());
        UserDefaults defaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true);
        defaults.set(QStringLiteral("firstLaunch"), true);
        defaults.set(QStringLiteral("update-feed-base-url"), QStringLiteral("http://127.0.0.1:9/"));
        ASSERT_TRUE(session.startApplication(QString::fromUtf8(ZV_APP_EXECUTABLE),
                                             QString::fromLatin1(test::kTrayShown),
                                             applicationEnvironmentActingForReal()))
            << qPrintable(output());
    }
};

// Turned on in the panel, the lock holds the keyboard once the panel has
// closed: another client's grab is refused until it is turned off again.
TEST_F(SwitchesThroughThePanel, LockKeyboardFromThePanelHoldsTheKeyboardUntilTurnedOff) {
    startTray();
    showFirstInThePanel(QStringLiteral("LockKeywordSwitch"));
    startApplication(false);
    openPanel();
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, 5000)) << "the panel closes for the lock";
    ASSERT_TRUE(QTest::qWaitFor([] { return keyboardGrabbed(); }, 5000)) << qPrintable(output());
    QTest::qWait(1500);
    EXPECT_TRUE(keyboardGrabbed()) << "still locked after the panel's own grab is long gone";
    EXPECT_FALSE(output().contains(QLatin1String("Create tap failed"))) << qPrintable(output());

    // The mouse still opens the panel, whose row says locked, and turns it off.
    openPanel();
    QTest::qWait(400);
    screenshot(QStringLiteral("lock-keyboard-on.png"));
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([] { return !keyboardGrabbed(); }, 5000)) << "another client's grab is accepted again";
}

// From a shortcut the lock waits for the shortcut's key to be released.
TEST_F(SwitchesThroughThePanel, LockKeyboardFromAShortcutHoldsTheKeyboard) {
    startTray();
    showFirstInThePanel(QStringLiteral("LockKeywordSwitch"));
    bindShortcut(QStringLiteral("LockKeywordSwitch"));
    startApplication(true);
    QTest::qWait(500);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
    ASSERT_TRUE(QTest::qWaitFor([] { return keyboardGrabbed(); }, 5000)) << qPrintable(output());
    EXPECT_TRUE(QTest::qWaitFor([this] { return headsUpWindowVisible(); }, 3000));
    screenshot(QStringLiteral("lock-keyboard-shortcut-hud.png"));
    QTest::qWait(1500);
    EXPECT_TRUE(keyboardGrabbed());
    EXPECT_FALSE(output().contains(QLatin1String("Create tap failed"))) << qPrintable(output());

    openPanel();
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([] { return !keyboardGrabbed(); }, 5000));
}

// Another program holds the keyboard throughout: the lock gives up after a
// second, a heads-up says it could not lock, and the row reads off with why.
TEST_F(SwitchesThroughThePanel, LockKeyboardThatCannotTakeTheKeyboardSaysSo) {
    startTray();
    showFirstInThePanel(QStringLiteral("LockKeywordSwitch"));
    startApplication(false);
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> grab(
        xcb_grab_keyboard_reply(
            other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr),
        &std::free);
    ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);

    openPanel();
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor([this] { return output().contains(QLatin1String("Create tap failed")); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return headsUpWindowVisible(); }, 3000)) << "the heads-up says so";
    screenshot(QStringLiteral("lock-keyboard-refused-hud.png"));

    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    xcb_flush(other);
    xcb_disconnect(other);
    QTest::qWait(1600);
    openPanel();
    QTest::qWait(400);
    screenshot(QStringLiteral("lock-keyboard-refused-row.png"));
    closePanel();
    EXPECT_TRUE(QTest::qWaitFor([] { return !keyboardGrabbed(); }, 5000)) << "nothing was left locked";
}

// Speakers and no microphone: the row says so and the speakers' monitor,
// which the sound server offers as its default input, is left alone.
TEST_F(SwitchesThroughThePanel, MuteMicrophoneWithOnlyAnOutputLeavesTheMonitorAlone) {
    test::PulseAudioServer sound;
    if (const QString reason = sound.unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << qPrintable(reason);
    ASSERT_TRUE(sound.start(false));
    ASSERT_TRUE(sound.pactl({QStringLiteral("info")}).contains("Default Source: zvsink.monitor"));
    extraEnvironment_.insert(QStringLiteral("PULSE_SERVER"), sound.address());
    startTray();
    showFirstInThePanel(QStringLiteral("MuteMicrophoneSwitch"));
    startApplication(false);
    openPanel();
    QTest::qWait(600);
    clickFirstToggle();
    QTest::qWait(1000);
    screenshot(QStringLiteral("mute-microphone-no-microphone.png"));
    EXPECT_TRUE(
        sound.pactl({QStringLiteral("get-source-mute"), QStringLiteral("zvsink.monitor")}).contains("Mute: no"));
    closePanel();
}

// Do Not Disturb turned on in the desktop's own settings stays on when
// ZelVarnis starts, makes its panel, wakes from sleep (logind says so on the
// system bus) and starts again.
TEST_F(SwitchesThroughThePanel, DoNotDisturbOnInTheDesktopStaysOnAcrossWakesAndRestarts) {
    test::PrivateBus systemBus;
    if (!systemBus.isRunning())
        GTEST_SKIP() << qPrintable(systemBus.error());
    QDBusConnection logind = systemBus.connect(QStringLiteral("zv-fake-logind"));
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    const auto sleepAndWake = [&] {
        for (const bool start : {true, false}) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << start;
            ASSERT_TRUE(logind.send(signal));
        }
    };
    extraEnvironment_.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    extraEnvironment_.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
    startTray();
    showFirstInThePanel(QStringLiteral("DoNotDisturbSwitch"));
    QDir().mkpath(QFileInfo(keyfile()).path());
    QFile file(keyfile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[org/gnome/desktop/notifications]\nshow-banners=false\n");
    file.close();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "restart");
        startApplication(false);
        openPanel();
        QTest::qWait(1500);
        screenshot(QStringLiteral("dnd-desktop-on-%1.png").arg(run == 0 ? "start" : "restart"));
        closePanel();
        sleepAndWake();
        QTest::qWait(1500);
        EXPECT_TRUE(desktopSettings().contains(QLatin1String("show-banners=false"))) << qPrintable(desktopSettings());
        // ZelVarnis's own side of the setting agrees.
        PreferencesStore store(session.preferencesDirectory());
        EXPECT_EQ(store.perHostDomain(QStringLiteral("com.apple.notificationcenterui"))
                      ->value(QStringLiteral("doNotDisturb")),
                  QVariant(true));
        ASSERT_TRUE(session.stopApplication());
    }
}

// No screen locker at all (no screen-saver service, no logind, no locker
// program): an alert says the screen was not locked instead of nothing. The
// session has no bus: none is started for the application or its tools, and
// the reasons say there is none.
TEST_F(SwitchesThroughThePanel, LockScreenWithNothingToLockItSaysSoAndStartsNoSessionBus) {
    for (const QStringList& command : FreedesktopDesktopActions::defaultLockerCommands())
        if (QFileInfo(command.first()).isExecutable())
            GTEST_SKIP() << "this machine has a screen locker: " << qPrintable(command.first());
    test::PrivateBus noLogind;
    if (!noLogind.isRunning())
        GTEST_SKIP() << qPrintable(noLogind.error());
    extraEnvironment_.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noLogind.address());
    startTray();
    showFirstInThePanel(QStringLiteral("LockScreenSwitch"));
    startActingForReal();
    openPanel();
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor([this] { return output().contains(QLatin1String("Lock Screen failed")); }, 15000))
        << qPrintable(output());
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return !session
                        .findWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                      QString::number(app().processId())})
                        .isEmpty();
        },
        5000))
        << "the alert is on screen";
    QTest::qWait(500);
    screenshot(QStringLiteral("lock-screen-failed-alert.png"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // What needs the session bus says there is none, not that a bus of its own lacks the service.
    EXPECT_TRUE(output().contains(QLatin1String("org.freedesktop.ScreenSaver: no session bus")))
        << qPrintable(output());
    for (const char* service : {"org.freedesktop.ScreenSaver", "org.freedesktop.portal.Desktop"})
        EXPECT_FALSE(output().contains(QStringLiteral("%1 was not provided").arg(QLatin1String(service))))
            << service << "\n"
            << qPrintable(output());
    ASSERT_TRUE(session.stopApplication());
    const QStringList left = busProcessesOnThisDisplay();
    EXPECT_TRUE(left.isEmpty()) << "a session bus was started and outlived the application: "
                                << qPrintable(left.join(QStringLiteral(", ")));
}

// A "Music" entry saved under a name of its own (music.desktop) running mpv
// with its MPRIS plugin, which calls itself mpv on the bus: the first click
// starts one player and the row turns on once it plays; the next clicks pause
// and play that one player; after a restart the row still drives it. Players
// are counted as processes.
TEST_F(SwitchesThroughThePanel, PlayMusicFromAMusicEntryOfItsOwnNameDrivesTheOnePlayerItStarted) {
    if (const QString missing = test::mpvMissing(); !missing.isEmpty())
        GTEST_SKIP() << qPrintable(missing);
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << qPrintable(bus.error());
    const QString silence = session.home().filePath(QStringLiteral("silence.wav"));
    ASSERT_TRUE(test::writeSilence(silence));
    QStringList exec{QStringLiteral("/usr/bin/mpv")};
    exec << test::mpvArguments(silence);
    ASSERT_TRUE(QDir().mkpath(session.dataDirectory() + QStringLiteral("/applications")));
    QFile entry(session.dataDirectory() + QStringLiteral("/applications/music.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Music\nExec=" + exec.join(' ').toUtf8() + " %U\n");
    entry.close();
    const auto players = [&] { return test::processesWithArgument(silence).size(); };
    const auto endPlayers = qScopeGuard([&] {
        for (const pid_t pid : test::processesWithArgument(silence))
            ::kill(pid, SIGTERM);
    });
    const auto playback = [&]() -> QString {
        for (const QString& name : bus.connection().interface()->registeredServiceNames().value()) {
            if (!name.startsWith(QLatin1String("org.mpris.MediaPlayer2.")))
                continue;
            QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                                               QStringLiteral("Get"));
            call << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
            const QDBusMessage reply = bus.connection().call(call, QDBus::Block, 2000);
            if (!reply.arguments().isEmpty())
                return reply.arguments().first().value<QDBusVariant>().variant().toString();
        }
        return {};
    };
    extraEnvironment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    startTray();
    showFirstInThePanel(QStringLiteral("PlayMusicSwitch"));

    startApplication(false);
    openPanel();
    clickFirstToggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback() == QLatin1String("Playing"); }, kStateLimitMs))
        << qPrintable(output());
    QTest::qWait(1000);
    screenshot(QStringLiteral("play-music-started-light.png"));
    EXPECT_EQ(players(), 1);
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return playback() == QLatin1String("Paused"); }, kStateLimitMs));
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return playback() == QLatin1String("Playing"); }, kStateLimitMs));
    QTest::qWait(1000);
    EXPECT_EQ(players(), 1) << "a click started another player";
    ASSERT_TRUE(session.stopApplication());

    // Started again, dark: the row shows the player on, and drives that one.
    EXPECT_EQ(playback(), QLatin1String("Playing"));
    startApplication(true);
    openPanel();
    QTest::qWait(1500);
    screenshot(QStringLiteral("play-music-restarted-dark.png"));
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return playback() == QLatin1String("Paused"); }, kStateLimitMs));
    QTest::qWait(1000);
    screenshot(QStringLiteral("play-music-paused-dark.png"));
    EXPECT_EQ(players(), 1) << "the restarted application started another player";
}

// Without a session bus Play Music reaches no player: the row says so, and
// nothing is started.
TEST_F(SwitchesThroughThePanel, PlayMusicWithoutASessionBusSaysSo) {
    const QString marker = session.home().filePath(QStringLiteral("nothing-to-play"));
    ASSERT_TRUE(QDir().mkpath(session.dataDirectory() + QStringLiteral("/applications")));
    QFile entry(session.dataDirectory() + QStringLiteral("/applications/music.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Music\nExec=/bin/sleep 30 " + QFile::encodeName(marker) +
                "\n");
    entry.close();
    startTray();
    showFirstInThePanel(QStringLiteral("PlayMusicSwitch"));
    startApplication(false);
    openPanel();
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return output().contains(QLatin1String("Music could not be started: no session bus")); }, 10000))
        << qPrintable(output());
    QTest::qWait(700);
    screenshot(QStringLiteral("play-music-no-session-bus.png"));
    EXPECT_TRUE(test::processesWithArgument(marker).isEmpty()) << "a player was started without a bus";
}

// No desktop screen-saver service: the X server's own screen saver starts.
TEST_F(SwitchesThroughThePanel, ScreenSaverWithoutTheDesktopsServiceStartsTheXScreenSaver) {
    test::PrivateBus noLogind;
    if (!noLogind.isRunning())
        GTEST_SKIP() << qPrintable(noLogind.error());
    extraEnvironment_.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noLogind.address());
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto saverOn = [&] {
        std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> info(
            xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr), &std::free);
        return info && info->state == XCB_SCREENSAVER_STATE_ON;
    };
    startTray();
    showFirstInThePanel(QStringLiteral("EnableScreensaveSwitch"));
    startActingForReal();
    openPanel();
    ASSERT_FALSE(saverOn());
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor(saverOn, 10000)) << qPrintable(output());
    xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
    xcb_disconnect(c);
}

} // namespace
