// The dark-mode switch and the desktop's colour scheme through the settings
// bridge, on GSettings' key-file backend with the installed schemas.

#include "platform/settings/SettingsBridge.h"
#include "platform/settings/linux/GSettingsStore.h"
#include "tests/support/PrivateBus.h"
#include "tests/unit/darkmode/DarkModeFixture.h"

using namespace zv;

namespace {

const DesktopSettingKey kColorScheme =
    DesktopSettingKey::gsettings(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"));

struct DarkModeOnTheDesktop : ::testing::Test {
    test::DarkModeWorld w;
    GSettingsStore settings{w.t.scheduler()};
    GSettingsStore outside{w.t.scheduler()};
    std::unique_ptr<SettingsBridge> bridge;

    void SetUp() override {
        if (outside.readNow(kColorScheme).status != SettingStatus::ok)
            GTEST_SKIP() << "the org.gnome.desktop.interface schema is not installed";
        ASSERT_EQ(outside.writeNow(kColorScheme, QStringLiteral("default")).status, SettingStatus::ok);
        bridge = std::make_unique<SettingsBridge>(w.t.preferences(), settings, bridgeTable());
        bridge->start();
        eventually([] { return true; });
    }
    bool eventually(const std::function<bool()>& condition) {
        return test::PrivateBus::waitUntil([&] {
            w.t.scheduler().runPending();
            return condition();
        });
    }
    QVariant desktop() { return outside.readNow(kColorScheme).value; }
};

TEST_F(DarkModeOnTheDesktop, TheSwitchTurnsTheDesktopDarkAndLightAgain) {
    EnableDarkModeSwitch item;
    item.operate(StateValue::on, {});
    EXPECT_TRUE(eventually([&] { return desktop() == QVariant("prefer-dark"); })) << desktop().toString().toStdString();
    item.operate(StateValue::off, {});
    EXPECT_TRUE(eventually([&] { return desktop() == QVariant("default"); })) << desktop().toString().toStdString();
}

TEST_F(DarkModeOnTheDesktop, AChangeOnTheDesktopReachesTheKeyAndTheRow) {
    EnableDarkModeSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    ASSERT_EQ(item.currentState(), StateValue::off);
    ASSERT_EQ(outside.writeNow(kColorScheme, QStringLiteral("prefer-dark")).status, SettingStatus::ok);
    ASSERT_TRUE(eventually([&] { return w.dark(); }));
    EXPECT_EQ(item.state(), StateValue::on);
    // The row hears of it after the switch's usual debounce.
    w.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(row.refreshes.empty());

    ASSERT_EQ(outside.writeNow(kColorScheme, QStringLiteral("prefer-light")).status, SettingStatus::ok);
    ASSERT_TRUE(eventually([&] { return !w.dark(); }));
    EXPECT_EQ(item.state(), StateValue::off);
}

} // namespace
