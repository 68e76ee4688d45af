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

// A store that passes SQLite's own check used to be trusted whole. In each of
// these the icon showed and then the main thread hung: the disk filled, the
// write-ahead log grew by a gigabyte in seconds, the memory by two, or the
// thread just computed; a missing table left "No Switches Yet" and no word
// of the store. Each is now taken for what it is, a store this program did
// not make: kept aside, and the catalogue's switches shown.
TEST_F(StoreTrouble, AStoreThatOnlyLooksSoundNeitherHangsNorFillsTheDisk) {
    const QString table =
        QStringLiteral("CREATE TABLE \"SwitchDescriptor\" (\"_pk\" INTEGER PRIMARY KEY, \"enabled\" INTEGER, "
                       "\"isCustom\" INTEGER, \"offImageName\" TEXT, \"onImageName\" TEXT, \"shortcutDict\" TEXT, "
                       "\"sortWeight\" INTEGER, \"switchClassName\" TEXT, \"switchIdentifier\" TEXT, "
                       "\"switchName\" TEXT); CREATE UNIQUE INDEX \"SwitchDescriptor_switchClassName_unique\" ON "
                       "\"SwitchDescriptor\" (\"switchClassName\"); ");
    const QString endless = QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) ");
    const QString columns = QStringLiteral(
        "SELECT x AS _pk, 1 AS enabled, 0 AS isCustom, NULL AS offImageName, NULL AS onImageName, NULL AS "
        "shortcutDict, x AS sortWeight, hex(randomblob(2000)) AS switchClassName, NULL AS switchIdentifier, "
        "NULL AS switchName FROM n ");
    const struct {
        const char* what;
        QString sql;
    } cases[] = {
        {"an endless view with the right columns in place of the table",
         QStringLiteral("CREATE VIEW SwitchDescriptor AS ") + endless + columns +
             QStringLiteral("ORDER BY randomblob(8)")},
        {"a trigger on insert and update that writes without end",
         table + QStringLiteral("CREATE VIEW endless AS ") + endless +
             QStringLiteral("SELECT x FROM n; CREATE TABLE junk (x); "
                            "CREATE TRIGGER grow AFTER INSERT ON SwitchDescriptor BEGIN "
                            "INSERT INTO junk SELECT randomblob(100000) FROM endless; END; "
                            "CREATE TRIGGER growToo AFTER UPDATE ON SwitchDescriptor BEGIN "
                            "INSERT INTO junk SELECT randomblob(100000) FROM endless; END")},
        {"2,000,000 rows",
         table + QStringLiteral("BEGIN; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 2000000) "
                                "INSERT INTO SwitchDescriptor (enabled, isCustom, sortWeight) SELECT 0, 0, x FROM n; "
                                "COMMIT")},
        {"a view that computes for a long time and writes nothing",
         QStringLiteral("CREATE VIEW SwitchDescriptor AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                        "FROM n LIMIT 10000000000) ") +
             columns + QStringLiteral("WHERE x < 0")},
        {"the switch table missing", QString()},
    };
    startTray();
    const QString folder = QFileInfo(storePath()).absolutePath();
    const QString temporary = session.dataDirectory() + QStringLiteral("/sqlite-tmp");
    extraEnvironment_.insert(QStringLiteral("SQLITE_TMPDIR"), temporary);
    extraEnvironment_.insert(QStringLiteral("TMPDIR"), temporary);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        QDir(temporary).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(temporary));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        char* message = nullptr;
        const QString sql = c.sql + QStringLiteral("; PRAGMA user_version = 1");
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        const qint64 before = bytesUnder(temporary) + bytesUnder(folder);

        startApplication(false);
        // Kept aside and what it held read back within its bounds.
        const bool madeAnew = QTest::qWaitFor(
            [this] { return output().contains(QLatin1String("the store was made anew")); }, kStateLimitMs);
        EXPECT_TRUE(madeAnew) << qPrintable(output());
        if (madeAnew) {
            dismissAlert();
            openPanel();
            screenshot(QStringLiteral("tray-panel-after-a-hostile-store.png"));
            EXPECT_TRUE(output().contains(QLatin1String("this program does not make")) ||
                        output().contains(QLatin1String("stands where this program makes")) ||
                        output().contains(QLatin1String("more than 10000 rows")) ||
                        output().contains(QLatin1String("is missing")))
                << qPrintable(output());
        }
        EXPECT_LT(bytesUnder(temporary) + bytesUnder(folder) - before, 200LL * 1024 * 1024);
        app().terminate();
        const bool ended = app().waitForFinished(5000);
        EXPECT_TRUE(ended) << "still running 5 s after SIGTERM";
        if (!ended) {
            app().kill();
            app().waitForFinished(5000);
        }
    }
}

// Another program holding the store when the application started used to
// leave the panel saying "No Switches Yet" until it let go. The catalogue's
// switches show meanwhile, and the user's own once the store answers.
TEST_F(StoreTrouble, WhileAnotherProgramHoldsTheStoreThePanelShowsTheCataloguesSwitches) {
    startTray(true);
    // The user's panel has one switch more than the catalogue's eight.
    showFirstInThePanel(QStringLiteral("EmptyPasteboardSwitch"));
    constexpr int kRowHeight = 60;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
              SQLITE_OK);

    startApplication(true);
    openPanel();
    const QRect held = shownPanelFrame();
    screenshot(QStringLiteral("tray-panel-while-the-store-is-held-dark.png"));
    EXPECT_EQ(held.height(), (8 + 1) * kRowHeight) << "not the catalogue's switches";
    session.click({200, 600});
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, kStateLimitMs));

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return output().contains(QLatin1String("the store answered once the other program let go")); },
        kStateLimitMs))
        << qPrintable(output());
    openPanel();
    EXPECT_EQ(shownPanelFrame().height(), (9 + 1) * kRowHeight) << "not the user's switches";
    screenshot(QStringLiteral("tray-panel-once-the-store-answers-dark.png"));
}

} // namespace
