#include "Zel_Varnis/core/StatusMenuControl.h"
#include "Zel_Varnis/switches/system/DoNotDisturbSwitch.h"
#include "platform/desktop/SimulatedControlCenter.h"
#include "platform/settings/BridgeTable.h"
#include "platform/settings/SettingsBridge.h"
#include "platform/settings/linux/GSettingsStore.h"
#include "platform/settings/linux/LinuxDesktopSettings.h"
#include "platform/system/SystemInfo.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeDistributedNotifications.h"
#include "tests/support/FakeStatusMenuControl.h"
#include "tests/support/FakeWakeMonitor.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zv;

namespace {

const DesktopSettingKey kShowBanners = DesktopSettingKey::gsettings("org.gnome.desktop.notifications", "show-banners");

// The switch, the simulated Notification and Control Centers and the settings
// bridge on GSettings, as the application runs them in a desktop session.
struct DoNotDisturbOnTheDesktop : ::testing::TestWithParam<const char*> {
    test::TestEnvironment t;
    test::FakePermissions permissions;
    test::FakeStatusMenuControl menu;
    FakeWakeMonitor wake;
    test::FakeDistributedNotifications distributed;
    std::unique_ptr<SimulatedControlCenter> controlCenter;
    std::unique_ptr<LinuxDesktopSettings> settings;
    std::unique_ptr<GSettingsStore> outside;
    std::unique_ptr<SettingsBridge> bridge;

    void SetUp() override {
        t.system().setOSVersion(OSVersion::parse(QString::fromLatin1(GetParam())));
        outside = std::make_unique<GSettingsStore>(t.scheduler());
        if (outside->readNow(kShowBanners).status != SettingStatus::ok)
            GTEST_SKIP() << "the desktop's notification schema is not installed";
        ASSERT_EQ(outside->writeNow(kShowBanners, true).status, SettingStatus::ok);
        t.env().provide<AccessPermissions>(&permissions);
        t.env().provide<StatusMenuControl>(&menu);
        t.env().provide<WakeMonitor>(&wake);
        t.env().provide<DistributedNotificationCenter>(&distributed);
        controlCenter = std::make_unique<SimulatedControlCenter>(t.preferences(), t.system(), nullptr);
        t.env().provide<ControlCenter>(controlCenter.get());
        t.env().provide<PointerEvents>(controlCenter.get());
        settings = std::make_unique<LinuxDesktopSettings>(t.scheduler(), QDBusConnection::sessionBus(),
                                                          std::make_unique<GSettingsStore>(t.scheduler()));
        bridge = std::make_unique<SettingsBridge>(t.preferences(), *settings, bridgeTable());
        bridge->start();
        // Start-up takes the desktop's value: banners shown, Do Not Disturb off.
        ASSERT_TRUE(eventually([&] {
            return t.preferences().perHostDomain("com.apple.notificationcenterui")->value("doNotDisturb") ==
                   QVariant(false);
        }));
    }
    bool eventually(const std::function<bool()>& condition) {
        return test::PrivateBus::waitUntil([&] {
            t.advance(100ms); // the delayed click and the bridge's answers
            return condition();
        });
    }
    QVariant banners() { return outside->readNow(kShowBanners).value; }
    void turn(DoNotDisturbSwitch& item, StateValue state) {
        item.setState(state);
        item.operate(state, nullptr);
    }
};

TEST_P(DoNotDisturbOnTheDesktop, OnHidesTheBannersAndOffShowsThem) {
    DoNotDisturbSwitch item;
    turn(item, StateValue::on);
    EXPECT_TRUE(eventually([&] { return banners() == QVariant(false); }));
    turn(item, StateValue::off);
    EXPECT_TRUE(eventually([&] { return banners() == QVariant(true); }));
}

TEST_P(DoNotDisturbOnTheDesktop, ADesktopChangeReachesTheRow) {
    DoNotDisturbSwitch item;
    EXPECT_EQ(item.currentState(), StateValue::off);
    ASSERT_EQ(outside->writeNow(kShowBanners, false).status, SettingStatus::ok);
    EXPECT_TRUE(eventually([&] { return item.currentState() == StateValue::on; }));
    ASSERT_EQ(outside->writeNow(kShowBanners, true).status, SettingStatus::ok);
    EXPECT_TRUE(eventually([&] { return item.currentState() == StateValue::off; }));
}

// Turned on in the desktop's own settings: the application did not turn it
// on, so neither making the switch again (a restart, a panel reload) nor a
// wake turns it off.
TEST_P(DoNotDisturbOnTheDesktop, OnInTheDesktopStaysOnThroughARestartAndAWake) {
    ASSERT_EQ(outside->writeNow(kShowBanners, false).status, SettingStatus::ok);
    ASSERT_TRUE(eventually([&] {
        return t.preferences().perHostDomain("com.apple.notificationcenterui")->value("doNotDisturb") == QVariant(true);
    }));
    { DoNotDisturbSwitch beforeRestart; }
    DoNotDisturbSwitch item;
    wake.wake();
    // Long enough for every delayed click and every answer of the bridge.
    for (int i = 0; i < 30; ++i) {
        t.advance(100ms);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(banners(), QVariant(false));
    EXPECT_EQ(item.currentState(), StateValue::on);
    // Nothing here will turn it off, and the row does not pretend otherwise.
    item.checkUpdate();
    EXPECT_EQ(item.statusInfo()->text, "On until you turn it off");
}

INSTANTIATE_TEST_SUITE_P(OSVersions, DoNotDisturbOnTheDesktop, ::testing::Values("10.15", "12"));

} // namespace
