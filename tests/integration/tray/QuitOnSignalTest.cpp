#include "platform/foundation/UserDefaults.h"
#include "tests/integration/tray/TrayPanelFixture.h"
#include "tests/support/ForeignFileLock.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

using namespace zv;

namespace {

using test::kTrayShown;
using test::TrayPanelTest;

class QuitOnSignal : public TrayPanelTest {
protected:
    // Turns Dark Mode on from the panel while another program holds the
    // global domain's lock, ends the application with endIt, and checks that
    // the change waited in the journal and is there after the next start.
    void changeBehindALockThenEnd(const std::function<void(qint64 pid)>& endIt) {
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

        endIt(app().processId());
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
        // The journal goes only once the file that took its change is synced.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(journal); }, 5000)) << qPrintable(output());
    }
};

// Logout ends the application as its Quit button does: a Dark Mode change
// that waits behind another program's lock on the global domain goes into
// the journal at SIGTERM, and the next start stores it. A SIGTERM used to end
// the process on the spot and the change was lost.
TEST_F(QuitOnSignal, ASigtermKeepsAChangeThatWaitsBehindAnotherProgramsLock) {
    changeBehindALockThenEnd([this](qint64) { app().terminate(); });
}

// A logout often signals twice. The second SIGTERM used to end the process
// while the quit still waited for the lock, before it kept the change.
TEST_F(QuitOnSignal, ASecondSigtermDuringTheQuitStillKeepsTheChange) {
    changeBehindALockThenEnd([](qint64 pid) {
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
        QTest::qWait(100);
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    });
}

} // namespace
