#include "Zel_Varnis/core/AutomationManager.h"
#include "platform/desktop/AppleScriptTexts.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace zv;

namespace {
struct AutomationFixture : ::testing::Test {
    test::TestEnvironment t;
    test::FakePermissions permissions;
    test::FakeWorkspace workspace;
    test::FakeDesktopActions desktop;
    AutomationFixture() {
        t.env().provide<AccessPermissions>(&permissions);
        t.env().provide<Workspace>(&workspace);
        t.env().provide<DesktopActions>(&desktop);
    }
};
} // namespace

TEST_F(AutomationFixture, TrustIsAskedWithThePromptFlag) {
    EXPECT_TRUE(AutomationManager::isTrusted(true));
    permissions.trusted = false;
    EXPECT_FALSE(AutomationManager::isTrusted(false));
    EXPECT_EQ(permissions.trustPrompts, (QList<bool>{true, false}));
}

TEST_F(AutomationFixture, LaunchesOnlyAnInstanceStillStartingThenPassesTheStatusOn) {
    permissions.statuses["com.spotify.client"] = AccessPermissions::kTargetNotRunning;
    EXPECT_EQ(AutomationManager::requestAutomationPermission("com.spotify.client", true),
              AccessPermissions::kTargetNotRunning);
    EXPECT_TRUE(workspace.launchedInBackground.isEmpty()) << "nothing running: nothing launched";

    workspace.applications = {{10, "com.apple.finder", "/System/Finder.app", true},
                              {11, "com.apple.finder", "/System/Finder.app", false},
                              {12, "com.apple.finder", "/System/Finder.app", false}};
    permissions.statuses["com.apple.finder"] = AccessPermissions::kDenied;
    EXPECT_EQ(AutomationManager::requestAutomationPermission("com.apple.finder", true), AccessPermissions::kDenied);
    EXPECT_EQ(workspace.launchedInBackground, QStringList{"com.apple.finder"}) << "launched once, at the first match";
    EXPECT_EQ(permissions.askedTargets.last(), "com.apple.finder");
}

using AutomationFixtureDeathTest = AutomationFixture;

// Without a permission service nothing could ever be allowed: that is a
// program put together wrongly, which stops at once and says so.
TEST_F(AutomationFixtureDeathTest, WithoutPermissionServiceTheProgramStops) {
    t.env().provide<AccessPermissions>(static_cast<AccessPermissions*>(nullptr));
    EXPECT_DEATH(AutomationManager::isTrusted(true), "AccessPermissions is required but was never provided");
}

TEST_F(AutomationFixture, RunsOnlyTheProductsOwnTexts) {
    desktop.players["Music"] = PlayerStatus::playing;
    EXPECT_EQ(AutomationManager::runAppleScriptSource(AppleScriptTexts::playerState("Music")), "playing");
    EXPECT_EQ(AutomationManager::runAppleScriptSource(AppleScriptTexts::playerCurrentTrack("Music")), std::nullopt)
        << "a player without a track fails";
    EXPECT_EQ(AutomationManager::runAppleScriptSource("tell application \"Finder\" to quit"), std::nullopt);
}
