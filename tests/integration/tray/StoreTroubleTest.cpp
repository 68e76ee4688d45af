#include "tests/integration/tray/TrayPanelFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace zv;

namespace {

using test::TrayPanelTest;

class StoreTrouble : public TrayPanelTest {
protected:
    QString storePath() const { return session.dataDirectory() + QStringLiteral("/zelvarnis/ZelVarnis.sqlite"); }

    // A window of the application's own, other than the panel: the alert.
    bool alertShown() {
        const QStringList windows = session.findWindows(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(app().processId())});
        for (const QString& window : windows)
            if (session.geometryOf(window).width() > 100)
                return true;
        return false;
    }

    void dismissAlert() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return alertShown(); }, 10000)) << qPrintable(output());
        QTest::qWait(300);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    static qint64 bytesUnder(const QString& folder) {
        qint64 total = 0;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            total += QFileInfo(it.next()).size();
        return total;
    }
};

// A folder where the store should be used to leave no icon for the whole
// session. The icon and the panel show, with the catalogue's switches.
TEST_F(StoreTrouble, WithAFolderInPlaceOfTheStoreTheIconAndThePanelStillShow) {
    startTray();
    ASSERT_TRUE(QDir().mkpath(storePath()));
    startApplication(false);
    // The store is opened once the icon has painted.
    EXPECT_TRUE(QTest::qWaitFor([this] { return output().contains(QLatin1String("the store failed to load")); }, 30000))
        << qPrintable(output());
    dismissAlert();
    openPanel();
    EXPECT_FALSE(shownPanelFrame().isEmpty());
    screenshot(QStringLiteral("tray-panel-without-store.png"));
}

// A damaged store whose switch table is an endless view used to hold the
// start up while temporary files filled the disk.
TEST_F(StoreTrouble, ADamagedStoreWithAnEndlessViewLetsTheIconShowAndFillsNoDisk) {
    startTray();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE VIEW SwitchDescriptor AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                           "FROM n) SELECT x AS enabled, randomblob(4000) AS switchClassName FROM n "
                           "ORDER BY randomblob(8); "
                           "PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES "
                           "('table', 'junk', 'junk', 0, 'CREATE TABLE junk(')",
                           nullptr, nullptr, &message),
              SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
    const QString temporary = session.dataDirectory() + QStringLiteral("/sqlite-tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    extraEnvironment_.insert(QStringLiteral("SQLITE_TMPDIR"), temporary);
    extraEnvironment_.insert(QStringLiteral("TMPDIR"), temporary);

    QElapsedTimer clock;
    clock.start();
    startApplication(false);
    EXPECT_LT(clock.elapsed(), 10000);
    // The salvage has had its time by now.
    QTest::qWait(3000);
    EXPECT_LT(bytesUnder(temporary) + bytesUnder(QFileInfo(storePath()).absolutePath()), 200LL * 1024 * 1024);
    EXPECT_TRUE(output().contains(QLatin1String("made anew"))) << qPrintable(output());
    dismissAlert();
    openPanel();
}

} // namespace
