// The play-music switch with the Music player against a fake MPRIS player on
// a private session bus; the queries run on a real background thread. The
// desktop's "Music" is org.example.Tunes, whose player takes a bus name of
// its own choosing.

#include "Zel_Varnis/switches/system/PlayMusicSwitch.h"
#include "platform/desktop/linux/FreedesktopDesktopActions.h"
#include "platform/devices/BackgroundQueue.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;

TEST(MprisPlayer, PlayMusicDrivesTheMusicPlayer) {
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no private bus";
    // The product reaches players on the session bus: make that the private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QTemporaryDir data;
    ASSERT_TRUE(QDir().mkpath(data.filePath("applications")));
    QFile entry(data.filePath("applications/org.example.Tunes.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Music\nExec=tunes\n");
    entry.close();
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    test::FakeMprisPlayer player(QStringLiteral("Tunes"), QStringLiteral("org.example.Tunes"));
    player.status = QStringLiteral("Stopped");
    player.track = {{QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Jay-Z")}},
                    {QStringLiteral("xesam:title"), QStringLiteral("Song <i>1</i>")}};
    ASSERT_TRUE(bus.connection().registerObject("/org/mpris/MediaPlayer2", &player, QDBusConnection::ExportAdaptors));

    test::TestEnvironment t;
    test::FakeWorkspace workspace;
    workspace.installedApplications["Music"] = data.filePath("applications/org.example.Tunes.desktop");
    test::FakePermissions permissions;
    FreedesktopDesktopActions desktop(t.processes());
    ThreadPoolBackgroundQueue background;
    t.env().provide<Workspace>(&workspace);
    t.env().provide<AccessPermissions>(&permissions);
    t.env().provide<DesktopActions>(&desktop);
    t.env().provide<BackgroundQueue>(&background);

    PlayMusicSwitch item;
    ASSERT_TRUE(item.isEnabled());
    const auto settle = [&](const std::function<bool()>& condition) {
        return test::PrivateBus::waitUntil([&] {
            t.scheduler().runPending();
            return condition();
        });
    };

    // Not running: the player's name is not on the bus yet.
    bool completed = false;
    item.setState(StateValue::on);
    item.operate(StateValue::on, [&] { completed = true; });
    ASSERT_TRUE(settle([&] { return completed; }));
    t.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(item.state(), StateValue::off);

    ASSERT_TRUE(bus.connection().registerService("org.mpris.MediaPlayer2.Tunes.instance7"));
    // Each wait is on what it asserts, as answers take their time on a busy
    // machine: the row, shown on, goes off on the player's answer.
    item.setState(StateValue::on);
    item.currentState();
    ASSERT_TRUE(settle([&] { return item.state() == StateValue::off; })) << "a stopped player reads as paused";

    item.setState(StateValue::on);
    item.operate(StateValue::on, {});
    ASSERT_TRUE(settle([&] { return item.state() == StateValue::on && item.currentTrackName.has_value(); }));
    EXPECT_EQ(player.toggles, 1);
    EXPECT_EQ(item.title(), "Jay");
    EXPECT_EQ(*item.currentTrackName, "Z");

    item.setState(StateValue::off);
    item.operate(StateValue::off, {});
    ASSERT_TRUE(settle([&] { return player.toggles == 2; }));
    EXPECT_EQ(player.status, "Paused");
}
