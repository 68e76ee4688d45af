// The bridge's rules against desktop settings held in memory: start-up reads
// only and the desktop wins, changes travel both ways, uninstalled settings
// are skipped and refused writes set the simulated key back.

#include "platform/settings/SettingsBridge.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeDesktopSettings.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/VirtualTime.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;

namespace {

const DesktopSettingKey kGtk = DesktopSettingKey::gsettings("org.gtk.Settings.FileChooser", "show-hidden");
const DesktopSettingKey kNemo = DesktopSettingKey::gsettings("org.nemo.preferences", "show-hidden-files");
const DesktopSettingKey kThunar = DesktopSettingKey::xfconf("thunar", "/last-show-hidden");
const DesktopSettingKey kDockFixed =
    DesktopSettingKey::gsettings("org.gnome.shell.extensions.dash-to-dock", "dock-fixed");

// Members are built in declaration order. The fake desktop takes the virtual scheduler, so its
// answers and notifications arrive only when time.runPending() runs. The bridge is declared last,
// so it is destroyed before the desktop and the store it uses.
struct SettingsBridgeTest : ::testing::Test {
    QTemporaryDir dir;
    PreferencesStore store{dir.path()};
    test::VirtualTime time;
    test::FakeDesktopSettings desktop{time.scheduler()};
    std::unique_ptr<SettingsBridge> bridge;

    // The first three rows tie one simulated key to three desktop keys, so a change to any one of
    // them reaches the other two. The dock row stands alone and goes through the inverted
    // conversion.
    std::vector<BridgeRow> rows() {
        return {{"com.apple.finder", "AppleShowAllFiles", kGtk, SettingConversion::boolean()},
                {"com.apple.finder", "AppleShowAllFiles", kNemo, SettingConversion::boolean()},
                {"com.apple.finder", "AppleShowAllFiles", kThunar, SettingConversion::boolean()},
                {"com.apple.dock", "autohide", kDockFixed, SettingConversion::invertedBoolean()}};
    }
    // One drain after start() lets the bridge's start-up reads be answered and applied before a
    // test checks anything. Tests that must act before those answers arrive build the bridge
    // themselves.
    void start() {
        bridge = std::make_unique<SettingsBridge>(store, desktop, rows());
        bridge->start();
        time.runPending();
    }
    QVariant simulated(const char* domain, const char* key) { return store.domain(domain)->value(key); }
    // Drains pending work after the write, so the bridge's reaction, including any desktop writes,
    // is complete when this returns.
    void setSimulated(const char* domain, const char* key, const QVariant& value) {
        store.domain(domain)->setValue(key, value);
        time.runPending();
    }
};

} // namespace

TEST_F(SettingsBridgeTest, StartReadsOnlyAndTheDesktopWins) {
    store.domain("com.apple.finder")->setValue("AppleShowAllFiles", true);
    store.domain("com.apple.dock")->setValue("autohide", false);
    desktop.install(kGtk, false);
    desktop.install(kNemo, true); // disagrees with the first row: the first row wins
    desktop.install(kDockFixed, false);
    start();
    EXPECT_TRUE(desktop.writes().isEmpty());
    // The stored true loses to kGtk's false, because kGtk is on the first row for this key.
    EXPECT_EQ(simulated("com.apple.finder", "AppleShowAllFiles"), QVariant(false));
    // dock-fixed false turns into autohide true through the inverted conversion.
    EXPECT_EQ(simulated("com.apple.dock", "autohide"), QVariant(true));
    // kNemo keeps its own true, because start-up only reads and never writes the desktop.
    EXPECT_EQ(desktop.value(kNemo), QVariant(true));
}

// With no desktop key installed, the simulated change has no counterpart to reach, and it is not
// set back either.
TEST_F(SettingsBridgeTest, WithNoDesktopTheSimulatedKeysStayAsTheyAre) {
    store.domain("com.apple.finder")->setValue("AppleShowAllFiles", true);
    start();
    setSimulated("com.apple.finder", "AppleShowAllFiles", false);
    EXPECT_EQ(simulated("com.apple.finder", "AppleShowAllFiles"), QVariant(false));
    EXPECT_TRUE(desktop.writes().isEmpty());
}

TEST_F(SettingsBridgeTest, ASimulatedChangeReachesEveryInstalledCounterpartOnly) {
    desktop.install(kGtk, false);
    desktop.install(kThunar, false);
    desktop.install(kDockFixed, true);
    start();
    setSimulated("com.apple.finder", "AppleShowAllFiles", true);
    setSimulated("com.apple.dock", "autohide", true);
    EXPECT_EQ(desktop.value(kGtk), QVariant(true));
    EXPECT_EQ(desktop.value(kThunar), QVariant(true));
    EXPECT_FALSE(desktop.value(kNemo).isValid()); // not installed: never written
    // autohide true reaches dock-fixed as false.
    EXPECT_EQ(desktop.value(kDockFixed), QVariant(false));
    // There are three writes: kGtk and kThunar for the finder key, and kDockFixed for the dock
    // key.
    EXPECT_EQ(desktop.writes().size(), 3);
    // Deleting the key (defaults delete) stands for the switch's off.
    store.domain("com.apple.finder")->removeValue("AppleShowAllFiles");
    // The removal is delivered like any other change, and only once pending work runs. It arrives
    // at the desktop as false.
    time.runPending();
    EXPECT_EQ(desktop.value(kGtk), QVariant(false));
}

TEST_F(SettingsBridgeTest, ADesktopChangeReachesTheSimulatedKeyAndEveryOtherCounterpart) {
    desktop.install(kGtk, false);
    desktop.install(kThunar, false);
    start();
    // The fake reports kThunar's change as a notification, which is delivered only on the next
    // drain.
    desktop.change(kThunar, true);
    time.runPending();
    EXPECT_EQ(simulated("com.apple.finder", "AppleShowAllFiles"), QVariant(true));
    EXPECT_EQ(desktop.value(kGtk), QVariant(true));
    EXPECT_EQ(desktop.writes(), (QList<std::pair<DesktopSettingKey, QVariant>>{{kGtk, true}}))
        << "the counterpart that changed is not written back";
    // And back from the other one.
    desktop.change(kGtk, false);
    time.runPending();
    EXPECT_EQ(desktop.value(kThunar), QVariant(false));
    // A value the key cannot stand for leaves it and the others alone.
    desktop.change(kThunar, QStringLiteral("yes"));
    time.runPending();
    // The string is not a boolean, so the simulated key keeps the false that the kGtk change set.
    EXPECT_EQ(simulated("com.apple.finder", "AppleShowAllFiles"), QVariant(false));
    EXPECT_EQ(desktop.value(kGtk), QVariant(false));
}

// kGtk refuses writes. The simulated true is then set back to the desktop's false, and the refusal
// is logged.
TEST_F(SettingsBridgeTest, ARefusedWriteIsLoggedAndSetsTheKeyBack) {
    LogCapture log;
    desktop.install(kGtk, false);
    desktop.refuseWrites(kGtk);
    start();
    setSimulated("com.apple.finder", "AppleShowAllFiles", true);
    EXPECT_EQ(simulated("com.apple.finder", "AppleShowAllFiles"), QVariant(false));
    EXPECT_EQ(desktop.value(kGtk), QVariant(false));
    EXPECT_TRUE(log.contains(QStringLiteral("refused")));
}

// The second store writes only through the shared domain file, so the bridge learns of it from the
// file. The test polls with waitUntil instead of relying on a single drain.
TEST_F(SettingsBridgeTest, AChangeByAnotherProcessReachesTheDesktop) {
    desktop.install(kGtk, false);
    start();
    // Another process (a script through `defaults`) writes the domain file.
    PreferencesStore other(dir.path());
    other.domain("com.apple.finder")->setValue("AppleShowAllFiles", true);
    EXPECT_TRUE(test::PrivateBus::waitUntil([&] {
        time.runPending();
        return desktop.value(kGtk) == QVariant(true);
    }));
}

TEST_F(SettingsBridgeTest, NothingArrivesAfterTheBridgeIsGone) {
    desktop.install(kGtk, false);
    bridge = std::make_unique<SettingsBridge>(store, desktop, rows());
    bridge->start();
    // The bridge is destroyed before its start-up reads are answered and before the desktop
    // changes. The simulated key stays unset, so neither the late answer nor the change reached
    // the store.
    bridge.reset();
    time.runPending();
    desktop.change(kGtk, true);
    EXPECT_FALSE(simulated("com.apple.finder", "AppleShowAllFiles").isValid());
}

TEST_F(SettingsBridgeTest, AChangeMadeBeforeTheDesktopAnswersStillReachesIt) {
    desktop.install(kGtk, false);
    bridge = std::make_unique<SettingsBridge>(store, desktop, rows());
    bridge->start();
    // The simulated key is written after start() but before the desktop's read is answered. The
    // change must reach kGtk and survive, rather than be overwritten by the desktop's older false.
    store.domain("com.apple.finder")->setValue("AppleShowAllFiles", true);
    time.runPending();
    EXPECT_EQ(desktop.value(kGtk), QVariant(true));
    EXPECT_EQ(simulated("com.apple.finder", "AppleShowAllFiles"), QVariant(true));
}
