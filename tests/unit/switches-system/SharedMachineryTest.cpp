#include "Zel_Varnis/switches/system/AutomationPermission.h"
#include "Zel_Varnis/switches/system/EventTapManager.h"
#include "Zel_Varnis/switches/system/TouchBarController.h"
#include "platform/foundation/Log.h"
#include "tests/unit/switches-system/SystemSwitchFixture.h"

using namespace zv;
using SharedMachinery = zv::test::SystemSwitchFixture;

TEST_F(SharedMachinery, AutomationCheckOverTrustAndEveryStatus) {
    struct Case {
        bool trusted;
        int status;
        bool granted;
        bool alert;
    };
    const Case cases[] = {
        {false, AccessPermissions::kGranted, false, false},
        {false, AccessPermissions::kDenied, false, false},
        {false, AccessPermissions::kWouldRequireUserConsent, false, false},
        {false, AccessPermissions::kTargetNotRunning, false, false},
        {true, AccessPermissions::kGranted, true, false},
        {true, AccessPermissions::kDenied, false, true},
        {true, AccessPermissions::kWouldRequireUserConsent, false, false},
        {true, AccessPermissions::kTargetNotRunning, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "trusted " << c.trusted << ", status " << c.status);
        alerts.shown.clear();
        permissions.askedTargets.clear();
        permissions.trusted = c.trusted;
        permissions.statuses["com.apple.finder"] = c.status;

        EXPECT_EQ(checkAutomationPermission("Show Hidden Files", AutomationTarget::finder), c.granted);
        EXPECT_EQ(permissions.trustPrompts.last(), true);
        EXPECT_EQ(permissions.askedTargets.size(), c.trusted ? 1 : 0);
        EXPECT_TRUE(alerts.shown.empty()) << "never from inside the check";
        advance(499);
        EXPECT_TRUE(alerts.shown.empty());
        advance(1);
        EXPECT_EQ(alerts.shown.size(), c.alert ? 1u : 0u);
        advance(2000);
        EXPECT_EQ(alerts.shown.size(), c.alert ? 1u : 0u);
    }
}

TEST_F(SharedMachinery, RefusedAutomationAlertNamesTheSwitchAndOpensThePrivacyList) {
    permissions.statuses["com.spotify.client"] = AccessPermissions::kDenied;
    alerts.answer = AlertPresenter::kFirstButtonReturn;
    EXPECT_FALSE(checkAutomationPermission("Spotify", AutomationTarget::spotify));
    advance(500);
    ASSERT_EQ(alerts.shown.size(), 1u);
    const Alert& alert = alerts.shown[0];
    EXPECT_EQ(alert.style, AlertStyle::critical);
    EXPECT_EQ(alert.messageText, "Spotify needs permission to control other apps");
    EXPECT_EQ(alert.informativeText, t.localization().localized("automation-features-requires.description"));
    EXPECT_EQ(alert.buttons, (QStringList{"Open System Settings", "Cancel"}));
    EXPECT_EQ(workspace.openedURLs,
              QList<QUrl>{QUrl("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation")});

    alerts.answer = AlertPresenter::kFirstButtonReturn + 1;
    showAutomationPermissionAlert("Spotify");
    EXPECT_EQ(workspace.openedURLs.size(), 1) << "cancel opens nothing";
}

TEST_F(SharedMachinery, TapLocksTheKeyboardOnceAndAlwaysGivesItBack) {
    LogCapture log;
    EventTapManager taps;
    taps.createTap();
    ASSERT_TRUE(taps.machPort);
    EXPECT_EQ(keyboard.activeGrabs, 1);

    taps.createTap(); // a second lock replaces the first instead of orphaning it
    EXPECT_TRUE(taps.machPort);
    EXPECT_EQ(keyboard.activeGrabs, 1);
    EXPECT_EQ(keyboard.grabs, 2);

    taps.disableTap();
    taps.disableTap();
    EXPECT_FALSE(taps.machPort);
    EXPECT_EQ(keyboard.activeGrabs, 0);
    EXPECT_EQ(log.count("Disable tap successfully"), 1);
    EXPECT_EQ(log.count("Tap is already disabled"), 1);
    taps.disableTap(false);
    EXPECT_EQ(log.count("Tap is already disabled"), 1) << "the quiet form logs nothing";
}

TEST_F(SharedMachinery, FailedTapKeepsNothing) {
    LogCapture log;
    EventTapManager taps;
    taps.createTap();
    keyboard.refuse = true;
    std::optional<bool> locked;
    taps.createTap([&](bool answer) { locked = answer; });
    EXPECT_FALSE(taps.machPort);
    EXPECT_EQ(keyboard.activeGrabs, 0) << "the earlier lock is not left behind";
    advance(EventTapManager::kGrabRetryMs * EventTapManager::kGrabRetries);
    EXPECT_EQ(locked, false);
    EXPECT_TRUE(log.contains("Create tap failed"));
}

TEST_F(SharedMachinery, TouchBarIsPresentedBlankAndDismissed) {
    auto& controller = TouchBarController::shared();
    EXPECT_TRUE(controller.touchBar.defaultItemIdentifiers.isEmpty());
    controller.presentTouchBar();
    EXPECT_TRUE(touchBar.isPresented());
    EXPECT_TRUE(touchBar.trayIdentifier().endsWith(".HideTouchBar"));
    controller.dismissTouchBar();
    EXPECT_FALSE(touchBar.isPresented());
}
