#include "Zel_Varnis/core/AutoStartHelper.h"
#include "platform/system/linux/XdgAutostartLoginItems.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace zv {
namespace {

class AutoStartTest : public ::testing::Test {
protected:
    QString autostartDir() const { return env.tempPath(QStringLiteral("config/autostart")); }
    QString entry() const { return autostartDir() + QStringLiteral("/studio.mornvale.ZelVarnis.ZelVarnisHelper.desktop"); }
    AutoStartHelper helper(LoginItems& items) {
        return AutoStartHelper({env.defaults(), items, alerts, QStringLiteral("studio.mornvale.ZelVarnis")});
    }

    test::TestEnvironment env;
    test::FakeAlertPresenter alerts;
};

TEST_F(AutoStartTest, SyncFollowsTheStoredWishAndRestoresADeletedEntry) {
    XdgAutostartLoginItems items(QStringLiteral("/opt/zel varnis/bin/zelvarnis"), QStringLiteral("ZelVarnis"),
                                 autostartDir());
    AutoStartHelper autoStart = helper(items);
    EXPECT_EQ(autoStart.loginItemIdentifier(), "studio.mornvale.ZelVarnis.ZelVarnisHelper");

    // A stale entry with nothing stored: sync turns it off.
    QDir().mkpath(autostartDir());
    QFile stale(entry());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_FALSE(autoStart.syncLoginItem());
    EXPECT_FALSE(QFile::exists(entry()));

    EXPECT_TRUE(autoStart.setAutoStart(true));
    EXPECT_TRUE(env.defaults().boolForKey("enableAutoStart"));
    ASSERT_TRUE(QFile::exists(entry()));
    QSettings desktop(entry(), QSettings::IniFormat);
    EXPECT_EQ(desktop.value("Desktop Entry/Type").toString(), "Application");

    QFile::remove(entry());
    EXPECT_TRUE(autoStart.syncLoginItem());
    EXPECT_TRUE(QFile::exists(entry()));

    EXPECT_TRUE(autoStart.setAutoStart(false));
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(env.defaults().boolForKey("enableAutoStart"));
    EXPECT_TRUE(alerts.shown.empty());
}

// The alert used to say only that it failed: now it says what stood in the way.
TEST_F(AutoStartTest, ARefusedChangeAlertsOnceWithTheReasonAndKeepsTheStoredWish) {
    // A plain file where the autostart folder should be: the entry cannot be written.
    const QString blocked = env.tempPath(QStringLiteral("blocked"));
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostartLoginItems items(QStringLiteral("/usr/bin/zelvarnis"), QStringLiteral("ZelVarnis"),
                                 env.tempPath(QStringLiteral("blocked/autostart")));
    AutoStartHelper autoStart = helper(items);

    EXPECT_FALSE(autoStart.setAutoStart(true));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].informativeText,
              QStringLiteral("Set Auto Start Failed!\n\nCould not make the autostart folder %1/autostart: "
                             "%1 is not a folder")
                  .arg(blocked));
    EXPECT_EQ(alerts.shown[0].style, AlertStyle::critical);
    EXPECT_EQ(alerts.shown[0].buttons, QStringList{"OK"});
    EXPECT_EQ(env.defaults().boolean("enableAutoStart").status, ValueStatus::Absent);
}

TEST(XdgAutostartLoginItemsTest, ExecQuotesEveryCharacterTheDesktopReadsSpecially) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/zelvarnis", R"("/usr/bin/zelvarnis")"},
        {"/opt/zel varnis/zelvarnis", R"("/opt/zel varnis/zelvarnis")"},
        {"/opt/100%/app", R"("/opt/100%%/app")"},
        {"/opt/a\"b/app", R"("/opt/a\\"b/app")"},
        {"/opt/$HOME/`x`/app", R"("/opt/\\$HOME/\\`x\\`/app")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/new\nline", R"("/opt/new\nline")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostartLoginItems::execValue(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

TEST(XdgAutostartLoginItemsTest, RefusesIdentifiersThatAreNotPlainNames) {
    XdgAutostartLoginItems items(QStringLiteral("/usr/bin/zelvarnis"), QStringLiteral("ZelVarnis"),
                                 QDir::tempPath() + QStringLiteral("/zv-autostart-never"));
    for (const char* identifier : {"", "../evil", "a/b", ".hidden"})
        EXPECT_FALSE(items.setEnabled(QString::fromUtf8(identifier), true)) << identifier;
    EXPECT_FALSE(QDir(QDir::tempPath() + QStringLiteral("/zv-autostart-never")).exists());
}

} // namespace
} // namespace zv
