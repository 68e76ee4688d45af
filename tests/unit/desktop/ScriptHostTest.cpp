#include "platform/desktop/ScriptHost.h"
#include "platform/desktop/AppleScriptTexts.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeDesktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;
namespace Texts = zv::AppleScriptTexts;

namespace {
struct HostFixture : ::testing::Test {
    QTemporaryDir dir;
    PreferencesStore store{dir.filePath("Preferences"), QStringLiteral("HOST")};
    test::FakeDesktopActions desktop;
    ScriptHost host{store, dir.filePath("Trash"), desktop};

    std::optional<QString> value(const QString& program) {
        const ScriptOutcome outcome = host.runProgram(program);
        EXPECT_TRUE(outcome.succeeded) << outcome.error.toStdString();
        return outcome.result;
    }
};
} // namespace

TEST_F(HostFixture, ProgramsReadAndWriteDomainsAndAnswerTheLastValue) {
    EXPECT_EQ(value("zvscript 1\nread-bool com.apple.dock autohide\n"), "false");
    EXPECT_EQ(value("zvscript 1\n# hide it\n\nwrite-bool \tcom.apple.dock  autohide\ttrue\n"), std::nullopt);
    EXPECT_EQ(UserDefaults::suite(store, "com.apple.dock")->object("autohide"), QVariant(true));
    EXPECT_EQ(value("zvscript 1\nread-bool com.apple.dock autohide\nwrite-string NSGlobalDomain AppleInterfaceStyle "
                    "Dark\n"),
              "true");
    EXPECT_EQ(store.globalDomain()->value("AppleInterfaceStyle"), QVariant(QStringLiteral("Dark")));
    EXPECT_EQ(value("zvscript 1\ndelete NSGlobalDomain AppleInterfaceStyle\ntrash-count"), "0");
    EXPECT_FALSE(store.globalDomain()->value("AppleInterfaceStyle").isValid());
}

TEST_F(HostFixture, RejectsAnythingOutsideTheLanguage) {
    for (const char* program :
         {"read-bool com.apple.dock autohide",        // no header
          "zvscript 1\nrm -rf /",                     // not a command
          "zvscript 1\nread-bool ../../etc autohide", // a path, not a domain
          "zvscript 1\nwrite-bool com.apple.dock autohide maybe", "zvscript 1\ntrash-count now"}) {
        const ScriptOutcome outcome = host.runProgram(QString::fromUtf8(program));
        EXPECT_FALSE(outcome.succeeded) << program;
        EXPECT_FALSE(outcome.error.isEmpty()) << program;
    }
    EXPECT_FALSE(host.runProgram("zvscript 1\n" + QString(ScriptHost::kMaxProgramLength, 'x')).succeeded);
}

TEST_F(HostFixture, PlayerCommandsAnswerInTheScriptForms) {
    EXPECT_EQ(value("zvscript 1\nplayer-state Spotify"), "notRunning");
    EXPECT_EQ(value("zvscript 1\nplayer-track Spotify"), "");
    desktop.players["Spotify"] = PlayerStatus::paused;
    desktop.tracks["Spotify"] = PlayerTrack{"Artist", "Song"};
    EXPECT_EQ(value("zvscript 1\nplayer-state Spotify"), "pause");
    EXPECT_EQ(value("zvscript 1\nplayer-track Spotify"), "Artist-Song");
    EXPECT_EQ(value("zvscript 1\nplayer-toggle Spotify"), "playing");
    EXPECT_EQ(value("zvscript 1\nplayer-state Spotify"), "playing");
    desktop.tracks["Spotify"] = PlayerTrack{"", "Song"};
    EXPECT_EQ(value("zvscript 1\nplayer-track Spotify"), "Song");
}

TEST_F(HostFixture, AppleScriptTextsAreRecognisedExactlyAndNothingElse) {
    desktop.players["Music"] = PlayerStatus::stopped;
    desktop.tracks["Music"] = PlayerTrack{"A", "B"};
    EXPECT_EQ(host.runAppleScript(Texts::playerState("Music")).result, "pause") << "a stopped player reads as pause";
    EXPECT_EQ(host.runAppleScript(Texts::playerCurrentTrack("Music")).result, "A-B");
    EXPECT_EQ(host.runAppleScript(Texts::playerTogglePlayPause("Music")).result, "playing");
    EXPECT_EQ(host.runAppleScript(Texts::playerTogglePlayPause("Music")).result, "pause");
    EXPECT_EQ(host.runAppleScript(Texts::playerState("Other")).result, "notRunning");
    EXPECT_EQ(host.runAppleScript(Texts::playerTogglePlayPause("Other")).result, "notRunning")
        << "a player that is not running is not started";
    EXPECT_EQ(host.runAppleScript(Texts::playerState(QString(64, 'y'))).result, "notRunning") << "longest name";
    EXPECT_TRUE(host.runAppleScript(Texts::showHiddenFiles()).succeeded);
    EXPECT_TRUE(host.runAppleScript(Texts::lockScreen()).succeeded);
    EXPECT_EQ(desktop.requests.last(), "lock-screen");

    for (const QString& other :
         {Texts::lockScreen() + "\n", Texts::playerState("Music").replace("pause", "paused"),
          Texts::playerState(QString(65, 'y')), Texts::playerState(QString()), Texts::playerState("Mu\nsic"),
          QStringLiteral("do shell script \"rm -rf ~\""), QString()})
        EXPECT_FALSE(host.runAppleScript(other).succeeded) << other.toStdString();
}

TEST(AppleScriptTexts, KeepTheirExactShape) {
    const QStringList lines = Texts::showHiddenFiles().split('\n');
    ASSERT_EQ(lines.size(), 12);
    EXPECT_TRUE(lines[3].isEmpty() && lines[6].isEmpty() && lines[8].isEmpty());
    EXPECT_EQ(lines[9], "        tell application \"System Events\" to key code 47 using {shift down, command down}");
    EXPECT_FALSE(Texts::showHiddenFiles().endsWith('\n'));
    EXPECT_EQ(Texts::playerState("Music").split('\n').size(), 13);
    EXPECT_EQ(Texts::playerCurrentTrack("Music").split('\n').size(), 12);
    EXPECT_EQ(Texts::playerTogglePlayPause("Music").split('\n')[9], "    playpause");
}
