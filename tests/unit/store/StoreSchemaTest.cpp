#include "tests/unit/store/StoreFixture.h"

#include "platform/foundation/Clock.h"
#include "platform/store/SqliteDatabase.h"

#include <QDir>
#include <QFile>
#include <chrono>

namespace zv::test {
namespace {

using namespace std::chrono_literals;

// A store file is outside input: one that passes SQLite's own check but holds
// something else than the tables and indexes this program makes used to be
// trusted whole. An endless view with the right columns filled the disk, a
// trigger wrote without end, a huge table filled the memory.
class StoreSchemaTest : public StoreFixture {
protected:
    // A store as this program makes it, with one row, closed again.
    void makeSoundStore() {
        auto context = openStore();
        insertItem(*context, QStringLiteral("kept"), true, 3);
        ASSERT_FALSE(context->save());
    }
};

TEST_F(StoreSchemaTest, OnlyTheTablesAndIndexesThisProgramMakesAreOpened) {
    const QString table = QStringLiteral("CREATE TABLE \"Item\" (\"_pk\" INTEGER PRIMARY KEY, \"flag\" INTEGER, "
                                         "\"weight\" INTEGER, \"name\" TEXT, \"info\" TEXT)");
    const QString index = QStringLiteral("CREATE UNIQUE INDEX \"Item_name_unique\" ON \"Item\" (\"name\")");
    const QString endless = QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) ");
    struct Case {
        const char* what;
        bool startSound;  // from a sound store of this program's, else from an empty file
        QString sql;      // what is done to it
        const char* told; // in the reason; nullptr: the store opens
    };
    const std::vector<Case> cases{
        {"a sound store", true, QString(), nullptr},
        {"an endless view with the right columns in place of the table", false,
         QStringLiteral("CREATE VIEW Item AS ") + endless +
             QStringLiteral("SELECT x AS _pk, 1 AS flag, x AS weight, 'v' || x AS name, NULL AS info FROM n; "
                            "PRAGMA user_version = 1"),
         "the view Item"},
        {"a trigger that writes on every update", true,
         QStringLiteral("CREATE TRIGGER t AFTER UPDATE ON Item BEGIN INSERT INTO Item (weight) SELECT weight "
                        "FROM Item; END"),
         "the trigger t"},
        {"a table it does not make", true, QStringLiteral("CREATE TABLE extra (x)"), "the table extra"},
        {"an index it does not make", true, QStringLiteral("CREATE INDEX byWeight ON Item (weight)"),
         "the index byWeight"},
        {"the table missing", true, QStringLiteral("DROP TABLE Item"), "the table Item is missing"},
        {"the unique index missing", true, QStringLiteral("DROP INDEX Item_name_unique"),
         "the index Item_name_unique is missing"},
        {"a table with a constraint of its own", false,
         QStringLiteral("CREATE TABLE \"Item\" (\"_pk\" INTEGER PRIMARY KEY, \"flag\" INTEGER, \"weight\" INTEGER "
                        "CHECK (weight < 100), \"name\" TEXT, \"info\" TEXT); ") +
             index + QStringLiteral("; PRAGMA user_version = 1"),
         "the table Item is not as this program makes it"},
        {"a virtual table in place of the table", false,
         QStringLiteral("CREATE VIRTUAL TABLE Item USING fts5(flag, weight, name, info); PRAGMA user_version = 1"),
         "Item"},
        {"more rows than a store ever holds", true,
         QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 10001) "
                        "INSERT INTO Item (flag, weight) SELECT 0, x FROM n"),
         "Item holds more than 10000 rows"},
        {"more bytes than a store ever holds", true,
         QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 5) "
                        "INSERT INTO Item (flag, weight, info) SELECT 0, x, zeroblob(15000000) FROM n"),
         "it is larger than 64 MiB"},
        {"as many rows as a store may hold", true,
         QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 9999) "
                        "INSERT INTO Item (flag, weight) SELECT 0, x FROM n"),
         nullptr},
        {"an older file that holds a view", false,
         QStringLiteral("CREATE VIEW Item AS SELECT 1 AS _pk, 1 AS flag, 1 AS weight, 'v' AS name, NULL AS info"),
         "the view Item"},
        {"an older file whose table carries a trigger", false,
         QStringLiteral("CREATE TABLE \"Item\" (\"_pk\" INTEGER PRIMARY KEY, \"flag\" INTEGER, \"weight\" INTEGER); "
                        "CREATE TRIGGER t AFTER INSERT ON Item BEGIN DELETE FROM Item; END"),
         "the trigger t"},
        {"an older file whose table was not made by this program", false,
         QStringLiteral("CREATE TABLE \"Item\" (\"_pk\" INTEGER PRIMARY KEY, \"flag\" INTEGER, \"weight\" INTEGER "
                        "DEFAULT 7)"),
         "the table Item is not as this program makes it"},
        {"an older file's table, which gains the new columns", false,
         QStringLiteral("CREATE TABLE \"Item\" (\"_pk\" INTEGER PRIMARY KEY, \"flag\" INTEGER, \"weight\" INTEGER)"),
         nullptr},
        {"a new, empty file", false, QString(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(storePath());
        QFile::remove(storePath() + QStringLiteral("-wal"));
        QFile::remove(storePath() + QStringLiteral("-shm"));
        if (c.startSound) {
            ASSERT_NO_FATAL_FAILURE(makeSoundStore());
        }
        if (!c.sql.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(rawSql(c.sql));
        }
        QString error;
        ObjectContext::OpenProblem problem = ObjectContext::OpenProblem::None;
        auto context = ObjectContext::open(storePath(), model(), env.scheduler(), &error, &problem);
        if (!c.told) {
            ASSERT_TRUE(context) << error.toStdString();
            EXPECT_TRUE(context->fetch(items())) << "the store opened but cannot be read";
            continue;
        }
        EXPECT_FALSE(context);
        EXPECT_EQ(problem, ObjectContext::OpenProblem::Damaged) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.told))) << error.toStdString();
    }
    // What a store of this program holds, word for word as SQLite keeps it.
    EXPECT_EQ(rawCount(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE sql = '%1'").arg(table)), 1);
    EXPECT_EQ(rawCount(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE sql = '%1'").arg(index)), 1);
}

// A clock that moves on each time it is read: a statement that goes on for a
// while sees its deadline pass without the test waiting for it.
class RunningClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::chrono::milliseconds monotonic() const override { return reading_ += 5ms; }

private:
    mutable std::chrono::milliseconds reading_{0};
};

// Every connection, not only the salvage's: a statement ends at its deadline
// with a reason that says so, the file's schema may not call functions with
// effects outside it, and temporary storage stays in memory.
TEST_F(StoreSchemaTest, EveryConnectionIsBoundedAndTrustsNothingTheFileBrings) {
    RunningClock clock;
    QString error;
    QDir().mkpath(env.tempPath(QStringLiteral("data")));
    auto db = SqliteDatabase::open(storePath(), clock, &error);
    ASSERT_TRUE(db) << error.toStdString();
    const auto single = [&](const QString& sql) -> qint64 {
        auto query = db->prepare(sql, &error);
        return query && query->step() == SqliteDatabase::Statement::Step::Row ? query->columnInt64(0) : -1;
    };
    EXPECT_EQ(single(QStringLiteral("PRAGMA trusted_schema")), 0);
    EXPECT_EQ(single(QStringLiteral("PRAGMA temp_store")), 2) << "temporary storage in memory";

    auto endless = db->prepare(
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n"),
        &error);
    ASSERT_TRUE(endless) << error.toStdString();
    EXPECT_EQ(endless->step(), SqliteDatabase::Statement::Step::Error);
    EXPECT_TRUE(SqliteDatabase::isInterrupted(endless->errorCode()));
    EXPECT_EQ(endless->errorText(),
              QStringLiteral("the store did not answer within 1000 ms and the statement was stopped"));
    // The next statement has a deadline of its own.
    EXPECT_EQ(single(QStringLiteral("SELECT 40 + 2")), 42);
    EXPECT_FALSE(db->exec(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                                         "SELECT count(*) FROM n"),
                          &error));
    EXPECT_TRUE(error.contains(QStringLiteral("did not answer within"))) << error.toStdString();
}

// A statement that computes little but whose time runs out (its reads waited
// on a busy disk) is let finish: only work past the deadline stops one, so a
// cold start under load is not taken for a hostile file.
TEST_F(StoreSchemaTest, AStatementSlowedByTheDiskIsLetFinishAndOneThatComputesIsNot) {
    class StalledClock final : public Clock {
    public:
        QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
        std::chrono::milliseconds monotonic() const override { return reading_ += 2s; }

    private:
        mutable std::chrono::milliseconds reading_{0};
    } clock;
    QString error;
    QDir().mkpath(env.tempPath(QStringLiteral("data")));
    auto db = SqliteDatabase::open(storePath(), clock, &error);
    ASSERT_TRUE(db) << error.toStdString();
    const auto count = [&](int rows) -> qint64 {
        auto query = db->prepare(
            QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                           "SELECT count(*) FROM n")
                .arg(rows),
            &error);
        return query && query->step() == SqliteDatabase::Statement::Step::Row ? query->columnInt64(0) : -1;
    };
    EXPECT_EQ(count(2000), 2000);
    EXPECT_EQ(count(10'000'000), -1);
    EXPECT_TRUE(error.isEmpty() || error.contains(QStringLiteral("did not answer within"))) << error.toStdString();
    EXPECT_TRUE(SqliteDatabase::isInterrupted(db->errorCode()));
}

} // namespace
} // namespace zv::test
