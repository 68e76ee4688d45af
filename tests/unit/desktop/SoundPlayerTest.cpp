#include "platform/desktop/SoundPlayer.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/FakeToolFolder.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zv;

TEST(SoundPlayer, PlaysABundleSoundWithTheFirstPlayerPresentElseStaysSilent) {
    test::TestEnvironment t;
    Bundle bundle(t.tempPath("bundle"));
    const QString sound = t.tempPath("bundle/Resources/sounds/done.wav");
    QDir().mkpath(QFileInfo(sound).absolutePath());
    QFile(sound).open(QIODevice::WriteOnly);
    test::FakeToolFolder players(t.tempPath("players"));
    players.install("paplay");

    SoundPlayer player(bundle, t.processes(), {t.tempPath("players/pw-play"), players.path("paplay")});
    EXPECT_TRUE(player.play("done"));
    ASSERT_EQ(t.processes().started.size(), 1u);
    EXPECT_EQ(t.processes().started[0].program, players.path("paplay"));
    EXPECT_EQ(t.processes().started[0].arguments, QStringList{sound});

    EXPECT_FALSE(player.play("missing"));
    EXPECT_FALSE(player.play("../../etc/passwd"));
    SoundPlayer silent(bundle, t.processes(), {t.tempPath("players/none")});
    EXPECT_FALSE(silent.play("done"));
    EXPECT_EQ(t.processes().started.size(), 1u);
}
