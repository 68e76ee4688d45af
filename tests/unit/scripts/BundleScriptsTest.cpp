// The bundle's scripts, run by the simulated osascript against a temporary
// system: its own preference domains and its own Trash.

#include "platform/desktop/AppleScriptTexts.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct BundleScripts : ::testing::Test {
    QTemporaryDir root;

    zv::ProcessResult osascript(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZELVARNIS_PREFERENCES_DIR", root.filePath("Preferences"));
        environment.insert("XDG_DATA_HOME", root.filePath("data"));
        environment.insert("ZELVARNIS_SIM_DESKTOP_LOG", root.filePath("desktop.log"));
        // No session bus: players read as not running.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        const QString tool = QDir(ZV_BUNDLE_DIR).filePath("libexec/sim/osascript");
        return zv::QtProcessRunner().run(zv::ProcessSpec{tool, arguments, {}, environment}, std::chrono::seconds(20));
    }
    QByteArray script(const char* name) {
        const zv::ProcessResult r =
            osascript({QDir(ZV_BUNDLE_DIR).filePath(QStringLiteral("Resources/scripts/%1.scpt").arg(name))});
        EXPECT_EQ(r.exitStatus, 0) << name << ": " << r.standardError.toStdString();
        return r.standardOutput;
    }
    void trashItem(const QString& name) {
        QDir().mkpath(root.filePath("data/Trash/files"));
        QDir().mkpath(root.filePath("data/Trash/info"));
        QFile file(root.filePath("data/Trash/files/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QFile info(root.filePath("data/Trash/info/" + name + ".trashinfo"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    }
};

} // namespace

TEST_F(BundleScripts, DockScriptsAnswerTrueOnlyWhileItHides) {
    EXPECT_EQ(script("dockGetAutoHideState"), "false\n");
    EXPECT_EQ(script("dockEnableAutoHide"), "");
    EXPECT_EQ(script("dockGetAutoHideState"), "true\n");
    zv::PreferencesStore store(root.filePath("Preferences"), "H");
    EXPECT_EQ(zv::UserDefaults::suite(store, "com.apple.dock")->object("autohide"), QVariant(true));
    EXPECT_EQ(script("dockDisableAutoHide"), "");
    EXPECT_EQ(script("dockGetAutoHideState"), "false\n");
}

TEST_F(BundleScripts, TrashScriptsCountAndEmpty) {
    EXPECT_EQ(script("trashGetItemsCount"), "0\n");
    trashItem("one.txt");
    trashItem("two.txt");
    EXPECT_EQ(script("trashGetItemsCount"), "2\n");
    EXPECT_EQ(script("emptyTrash"), "");
    EXPECT_EQ(script("trashGetItemsCount"), "0\n");
}

TEST_F(BundleScripts, AppearanceAndPlayerScripts) {
    script("enableDarkMode");
    zv::PreferencesStore store(root.filePath("Preferences"), "H");
    EXPECT_EQ(store.globalDomain()->value("AppleInterfaceStyle"), QVariant(QStringLiteral("Dark")));
    script("disableDarkMode");
    EXPECT_FALSE(store.globalDomain()->value("AppleInterfaceStyle").isValid());

    EXPECT_EQ(script("spotifyGetState"), "notRunning\n");
    EXPECT_EQ(script("spotifyTogglePlayPause"), "notRunning\n");
    EXPECT_EQ(script("spotifyGetCurrentTrack"), "\n");
}

TEST_F(BundleScripts, ToolRunsTheProductTextsAndRejectsEverythingElse) {
    EXPECT_EQ(osascript({"-e", zv::AppleScriptTexts::lockScreen()}).exitStatus, 0);
    QFile log(root.filePath("desktop.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "lock-screen\n");
    EXPECT_EQ(osascript({"-e", zv::AppleScriptTexts::showHiddenFiles()}).exitStatus, 0);

    QFile shell(root.filePath("shell.scpt"));
    ASSERT_TRUE(shell.open(QIODevice::WriteOnly));
    shell.write("#!/bin/sh\ntouch pwned\n");
    shell.close();
    for (const QStringList& args : {QStringList{"-e", "do shell script \"touch pwned\""}, QStringList{shell.fileName()},
                                    QStringList{root.filePath("missing.scpt")}, QStringList{}}) {
        const zv::ProcessResult r = osascript(args);
        EXPECT_NE(r.exitStatus, 0) << args.join(' ').toStdString();
        EXPECT_FALSE(r.standardError.isEmpty());
    }
}
