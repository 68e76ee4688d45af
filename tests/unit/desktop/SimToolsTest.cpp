#include "platform/foundation/UserDefaults.h"
#include "tests/unit/desktop/SimToolRunner.h"

#include <QFile>
#include <gtest/gtest.h>

using zv::test::SimToolRunner;

TEST(DefaultsTool, WritesWhatTheApplicationReadsAndReadsItBack) {
    SimToolRunner sim;
    EXPECT_EQ(sim.run("defaults", {"write", "com.apple.dock", "autohide", "-bool", "true"}).exitStatus, 0);
    EXPECT_EQ(sim.run("defaults", {"write", "com.apple.finder", "Label", "plain text"}).exitStatus, 0);
    EXPECT_EQ(
        sim.run("defaults", {"-currentHost", "write", "com.apple.notificationcenterui", "n", "-int", "7"}).exitStatus,
        0);

    zv::PreferencesStore store(sim.preferences(), QStringLiteral("unused"));
    EXPECT_EQ(zv::UserDefaults::suite(store, "com.apple.dock")->object("autohide"), QVariant(true));
    EXPECT_EQ(sim.run("defaults", {"read", "com.apple.dock", "autohide"}).standardOutput, "1\n");
    EXPECT_EQ(sim.run("defaults", {"read", "com.apple.finder", "Label"}).standardOutput, "plain text\n");
    EXPECT_EQ(sim.run("defaults", {"-currentHost", "read", "com.apple.notificationcenterui", "n"}).standardOutput,
              "7\n");

    EXPECT_EQ(sim.run("defaults", {"delete", "com.apple.dock", "autohide"}).exitStatus, 0);
    const auto missing = sim.run("defaults", {"read", "com.apple.dock", "autohide"});
    EXPECT_NE(missing.exitStatus, 0);
    EXPECT_FALSE(missing.standardError.isEmpty());
}

TEST(DefaultsTool, UnknownInputFailsWithAMessage) {
    SimToolRunner sim;
    for (const QStringList& args : {QStringList{"frobnicate", "com.apple.dock"}, QStringList{"read", "../escape"},
                                    QStringList{"write", "com.apple.dock", "k", "-bool", "perhaps"}, QStringList{}}) {
        const auto result = sim.run("defaults", args);
        EXPECT_TRUE(result.started);
        EXPECT_NE(result.exitStatus, 0) << args.join(' ').toStdString();
        EXPECT_FALSE(result.standardError.isEmpty()) << args.join(' ').toStdString();
    }
}

TEST(OpenTool, StartsOnlyTheScreenSaver) {
    SimToolRunner sim;
    EXPECT_EQ(sim.run("open", {"-a", "ScreenSaverEngine"}).exitStatus, 0);
    QFile log(sim.desktopLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "screen-saver\n");
    const auto other = sim.run("open", {"-a", "Calculator"});
    EXPECT_NE(other.exitStatus, 0);
    EXPECT_FALSE(other.standardError.isEmpty());
}
