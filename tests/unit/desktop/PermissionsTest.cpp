#include "platform/desktop/SimulatedPermissions.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zv::AccessPermissions;
using zv::SimulatedPermissions;

TEST(SimulatedPermissions, GrantedUntilConfiguredPerTarget) {
    QTemporaryDir dir;
    SimulatedPermissions permissions(dir.filePath("state/permissions.plist"));
    EXPECT_TRUE(permissions.isTrusted(true));
    EXPECT_EQ(permissions.automationStatus("com.apple.finder", true), AccessPermissions::kGranted);

    ASSERT_TRUE(permissions.setAutomationStatus("com.apple.finder", AccessPermissions::kDenied));
    ASSERT_TRUE(permissions.setAutomationStatus("com.spotify.client", AccessPermissions::kTargetNotRunning));
    ASSERT_TRUE(permissions.setTrusted(false));
    EXPECT_FALSE(permissions.isTrusted(false));
    EXPECT_EQ(permissions.automationStatus("com.apple.finder", false), AccessPermissions::kDenied);
    EXPECT_EQ(permissions.automationStatus("com.spotify.client", false), AccessPermissions::kTargetNotRunning);
    EXPECT_EQ(permissions.automationStatus("com.apple.Music", false), AccessPermissions::kGranted);
}

TEST(SimulatedPermissions, AnUnreadableFileGrantsNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("permissions.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a property list");
    file.close();
    SimulatedPermissions permissions(path);
    EXPECT_FALSE(permissions.isTrusted(true));
    EXPECT_NE(permissions.automationStatus("com.apple.finder", true), AccessPermissions::kGranted);
}
