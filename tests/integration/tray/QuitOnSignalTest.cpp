#include "platform/foundation/UserDefaults.h"
#include "tests/integration/tray/TrayPanelFixture.h"
#include "tests/support/ForeignFileLock.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

using namespace zv;

namespace {

using test::kTrayShown;
using test::TrayPanelTest;

// Logout ends the application as its Quit button does: a Dark Mode change
// that waits behind another program's lock on the global domain goes into
// the journal at SIGTERM, and the next start stores it. A SIGTERM used to end
// the process on the spot and the change was lost.
TEST_F(TrayPanelTest, ASigtermKeepsAChangeThatWaitsBehindAnotherProgramsLock) {
    startTray();
    startApplication(false);
    openPanel();
    const QDir preferences(session.preferencesDirectory());
    test::ForeignFileLock other(preferences.filePath(QStringLiteral(".NSGlobalDomain.plist.lock")));
    ASSERT_TRUE(other.held());
    const int lightGrey = panelBackgroundGrey();

    // The first row is Dark Mode: the panel turns dark at once, the file waits.
    clickFirstToggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelBackgroundGrey() < lightGrey - 60; }, 5000))
        << "the click was not taken: " << panelBackgroundGrey() << " " << qPrintable(output());
    const auto style = [&] {
        PreferencesStore store(session.preferencesDirectory());
        return store.globalDomain()->value(QStringLiteral("AppleInterfaceStyle"));
    };
    EXPECT_FALSE(style().isValid()) << "written without the lock";

    app().terminate();
    ASSERT_TRUE(app().waitForFinished(10000)) << qPrintable(output());
    EXPECT_EQ(app().exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(app().exitCode(), 0) << qPrintable(output());
    const QString journal = preferences.filePath(QStringLiteral(".NSGlobalDomain.plist.pending"));
    EXPECT_TRUE(QFileInfo::exists(journal)) << qPrintable(output());
    EXPECT_FALSE(style().isValid());

    other.release();
    ASSERT_TRUE(session.startApplication(executable_, QString::fromLatin1(kTrayShown), applicationEnvironment()))
        << qPrintable(output());
    EXPECT_TRUE(QTest::qWaitFor([&] { return style() == QVariant(QStringLiteral("Dark")); }, 5000))
        << qPrintable(output());
    EXPECT_FALSE(QFileInfo::exists(journal));
}

} // namespace
