/*
 * Tests open a store through StoreFixture, insert and change objects in memory, and save them.
 * save() returns an error text or nothing, while the write itself runs on a writer thread, and its
 * outcome is applied when the virtual scheduler runs pending work. rawSql and rawCount go to the
 * file directly, to check what really reached it. A second sqlite3 connection plays another
 * program holding locks. Damaged files are read back through salvageRows, which the fixture's
 * salvage helper points at the model's first entity.
 */
#include "tests/unit/store/StoreFixture.h"

#include "platform/foundation/Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <chrono>

namespace zv::test {
namespace {

class ObjectContextTest : public StoreFixture {
protected:
    // salvageRows is told which entity to read. The helper passes the model's first, whose table
    // the cases below create as Item.
    std::vector<QVariantMap> salvage(const QString& path) {
        return ObjectContext::salvageRows(path, model().entities[0], env.scheduler().clock());
    }
};

// An unset name reads as an empty string, which is how unnamed objects show up in the expected
// lists.
std::vector<QString> names(const std::vector<ManagedObjectPtr>& objects) {
    std::vector<QString> result;
    for (const auto& object : objects)
        result.push_back(object->value(QStringLiteral("name")).toString());
    return result;
}

TEST_F(ObjectContextTest, SameRowIsAlwaysTheSameObject) {
    auto context = openStore();
    auto inserted = insertItem(*context, QStringLiteral("a"));
    ASSERT_FALSE(context->save());
    env.scheduler().runPending();

    auto first = context->fetch(items());
    auto second = context->fetch(items());
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), 1u);
    // Both fetches return the very pointer that insertItem gave, so one row is one object within a
    // context.
    EXPECT_EQ(first->front(), inserted);
    EXPECT_EQ(second->front(), inserted);
    // Once the save's outcome is applied, the object no longer counts as inserted.
    EXPECT_FALSE(inserted->isInserted());

    // A new context reads the row into one object of its own, again stable.
    auto reopened = openStore();
    auto third = reopened->fetch(items());
    auto fourth = reopened->fetch(items());
    ASSERT_EQ(third->size(), 1u);
    // A second context does not share objects with the first.
    EXPECT_NE(third->front(), inserted);
    EXPECT_EQ(third->front(), fourth->front());
}

TEST_F(ObjectContextTest, UnsavedInsertsAndChangesCountInFetches) {
    auto context = openStore();
    auto saved = insertItem(*context, QStringLiteral("saved"), true, 5);
    ASSERT_FALSE(context->save());
    env.scheduler().runPending();
    auto fresh = insertItem(*context, QStringLiteral("fresh"), true, 1);
    saved->setValue(QStringLiteral("weight"), 0);

    FetchRequest onFlag = items();
    onFlag.predicate = Predicate::equals(QStringLiteral("flag"), true);
    onFlag.sortDescriptors = {{QStringLiteral("weight"), true}};
    // In memory, saved's weight is now 0, so it sorts before fresh's 1 even though the file still
    // holds 5.
    EXPECT_EQ(names(*context->fetch(onFlag)), (std::vector<QString>{"saved", "fresh"}));

    fresh->setValue(QStringLiteral("flag"), false);
    // Clearing fresh's flag drops it from the flagged fetch at once, while the unfiltered count
    // still finds both objects.
    EXPECT_EQ(names(*context->fetch(onFlag)), (std::vector<QString>{"saved"}));
    EXPECT_EQ(context->count(items()), 2);
    EXPECT_TRUE(context->hasChanges());
    // Nothing reached the file yet but the first save.
    EXPECT_EQ(rawCount(QStringLiteral("SELECT weight FROM Item")), 5);
}

TEST_F(ObjectContextTest, ChangeSignalIsCoalescedPerMainQueueTurn) {
    auto context = openStore();
    auto saved = insertItem(*context, QStringLiteral("saved"));
    ASSERT_FALSE(context->save());
    env.scheduler().runPending();

    std::vector<ObjectContext::Changes> deliveries;
    auto token = context->objectsDidChange->subscribe(
        [&](const ObjectContext::Changes& changes) { deliveries.push_back(changes); });

    auto fresh = insertItem(*context, QStringLiteral("fresh"));
    saved->setValue(QStringLiteral("flag"), true);
    saved->setValue(QStringLiteral("weight"), 3);
    // The insert and the two setValue calls are held until the turn ends.
    EXPECT_TRUE(deliveries.empty()) << "delivered before the turn ended";
    env.scheduler().runPending();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].inserted, std::vector<ManagedObjectPtr>{fresh});
    // All three calls arrive as one delivery: fresh as inserted and saved once as updated, even
    // though two of its attributes changed.
    EXPECT_EQ(deliveries[0].updated, std::vector<ManagedObjectPtr>{saved});

    // Setting the value already there is no change, and a save changes no value.
    saved->setValue(QStringLiteral("weight"), 3);
    ASSERT_FALSE(context->save());
    env.scheduler().runPending();
    // No second delivery follows, because neither the same-value write nor the save counts as a
    // change.
    EXPECT_EQ(deliveries.size(), 1u);
}

TEST_F(ObjectContextTest, ValuesSurviveSaveAndReopenExactly) {
    const QVariantMap info{{QStringLiteral("keyCode"), qint64(49)},
                           {QStringLiteral("modifierFlags"), qint64(1179648)},
                           {QStringLiteral("characters"), QStringLiteral("ß <&> \"'")},
                           {QStringLiteral("nested"), QVariantMap{{QStringLiteral("n"), qint64(-7)}}}};
    {
        auto context = openStore();
        // The lowest qint64 and a non-ASCII name test the extremes of integer and text storage.
        auto object = insertItem(*context, QStringLiteral("Grüße ✓"), true, std::numeric_limits<qint64>::min());
        object->setValue(QStringLiteral("info"), info);
        insertItem(*context, QStringLiteral("plain"));
        ASSERT_FALSE(context->save());
    }
    auto context = openStore();
    FetchRequest request = items();
    request.sortDescriptors = {{QStringLiteral("name"), true}};
    auto objects = context->fetch(request);
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2u);
    const auto& object = objects->at(0);
    EXPECT_EQ(object->value(QStringLiteral("name")).toString(), QStringLiteral("Grüße ✓"));
    EXPECT_EQ(object->value(QStringLiteral("flag")), QVariant(true));
    EXPECT_EQ(object->value(QStringLiteral("weight")).toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(object->value(QStringLiteral("info")).toMap(), info);
    // Integers inside the stored map come back as LongLong, not as a narrower or floating-point
    // type.
    EXPECT_EQ(object->value(QStringLiteral("info")).toMap().value(QStringLiteral("keyCode")).typeId(),
              QMetaType::LongLong);
    // plain never had info set, so it reads back null.
    EXPECT_TRUE(objects->at(1)->value(QStringLiteral("info")).isNull());
    // The save stamps user_version, which a later open compares against the model (see the
    // newer-version case).
    EXPECT_EQ(rawCount(QStringLiteral("PRAGMA user_version")), 1);
}

TEST_F(ObjectContextTest, FailedSaveWritesNothingAndKeepsTheChanges) {
    auto context = openStore();
    std::vector<QString> failures;
    auto token = context->saveDidFail->subscribe([&](const QString& reason) { failures.push_back(reason); });
    auto kept = insertItem(*context, QStringLiteral("kept"), false, 1);
    ASSERT_FALSE(context->save());
    kept->setValue(QStringLiteral("weight"), 2);
    auto first = insertItem(*context, QStringLiteral("twin"));
    // The two twins are written only by the writer thread, so save() returns no error here. The
    // failure is reported through saveDidFail and names UNIQUE, and renaming one twin lets the
    // next save through.
    auto second = insertItem(*context, QStringLiteral("twin"));

    // The file refuses the save on the writer's thread: the reason comes back.
    EXPECT_FALSE(context->save());
    env.scheduler().runPending();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("UNIQUE"))) << failures[0].toStdString();
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(first->isInserted());
    EXPECT_TRUE(second->isInserted());
    // After the failure every change is still held: both twins still count as inserted, and kept's
    // weight 2 stays in memory while the file keeps one row with weight 1.
    EXPECT_EQ(kept->value(QStringLiteral("weight")).toLongLong(), 2);
    EXPECT_EQ(rawCount(QStringLiteral("SELECT count(*) FROM Item")), 1);
    EXPECT_EQ(rawCount(QStringLiteral("SELECT weight FROM Item")), 1) << "the transaction was not rolled back";

    second->setValue(QStringLiteral("name"), QStringLiteral("other"));
    ASSERT_FALSE(context->save());
    env.scheduler().runPending();
    EXPECT_FALSE(context->hasChanges());
    // There are three rows: kept plus the two former twins. kept's weight of 2 is written by this
    // same save.
    EXPECT_EQ(rawCount(QStringLiteral("SELECT count(*) FROM Item")), 3);
    EXPECT_EQ(rawCount(QStringLiteral("SELECT weight FROM Item WHERE name = 'kept'")), 2);
}

TEST_F(ObjectContextTest, RequiredAttributeWithoutValueFailsTheSave) {
    auto context = openStore();
    auto object = insertItem(*context, QStringLiteral("a"));
    object->setValue(QStringLiteral("weight"), QVariant());
    // This check runs before anything is handed to the writer, so save() returns the message
    // directly and no row reaches the file.
    const auto error = context->save();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, QStringLiteral("Item.weight is required"));
    EXPECT_EQ(rawCount(QStringLiteral("SELECT count(*) FROM Item")), 0);
}

TEST_F(ObjectContextTest, FetchAndCountReportAFileTheyCannotRead) {
    auto context = openStore();
    rawSql(QStringLiteral("DROP TABLE Item"));
    QString error;
    EXPECT_FALSE(context->fetch(items(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no such table"))) << error.toStdString();
    EXPECT_FALSE(context->count(items()));

    FetchRequest unknown = items();
    // The query fails on the attribute the model lacks, not on the missing table. The attribute is
    // checked against the model before any SQL runs.
    unknown.predicate = Predicate::equals(QStringLiteral("missing"), 1);
    EXPECT_FALSE(context->fetch(unknown, &error));
    EXPECT_EQ(error, QStringLiteral("Item has no attribute \"missing\""));
}

TEST_F(ObjectContextTest, OpenFailsForWhatIsNotAUsableStore) {
    QString error;
    // A file that is not a database.
    QDir().mkpath(env.tempPath(QStringLiteral("data")));
    QFile junk(storePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of 'z' are not an SQLite file, so the problem is classed as Damaged rather than
    // as an error only.
    junk.write(QByteArray(4096, 'z'));
    junk.close();
    ObjectContext::OpenProblem problem = ObjectContext::OpenProblem::None;
    EXPECT_FALSE(ObjectContext::open(storePath(), model(), env.scheduler(), &error, &problem));
    EXPECT_TRUE(error.contains(QStringLiteral("not a database"))) << error.toStdString();
    EXPECT_EQ(problem, ObjectContext::OpenProblem::Damaged);

    // A folder that cannot be made, because a file stands in its place.
    const QString blocked = env.tempPath(QStringLiteral("data/Test.sqlite/inner/Store.sqlite"));
    EXPECT_FALSE(ObjectContext::open(blocked, model(), env.scheduler(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot create the folder"))) << error.toStdString();

    // A store written by a newer model.
    QFile::remove(storePath());
    // After the junk is removed, rawSql creates a new file whose user_version of 9 is above the 1
    // the model writes, as checked earlier.
    rawSql(QStringLiteral("PRAGMA user_version = 9"));
    EXPECT_FALSE(ObjectContext::open(storePath(), model(), env.scheduler(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("newer version"))) << error.toStdString();
}

// Another program's open transaction on the file (a backup, a second
// launch, a tool) never holds the main thread up: reads go on, and a save
// waits in the objects until a retry finds the file free.
TEST_F(ObjectContextTest, AnotherProgramWritingHoldsNothingUpAndTheSaveFollows) {
    {
        auto context = openStore();
        insertItem(*context, QStringLiteral("kept"));
        ASSERT_FALSE(context->save());
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &other), SQLITE_OK);
    // other holds an exclusive transaction with an uncommitted insert, which keeps writers off the
    // file until its COMMIT below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO Item (flag, weight, name) VALUES (0, 0, 'theirs')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    QElapsedTimer clock;
    clock.start();
    auto context = openStore();
    ASSERT_TRUE(context);
    auto objects = context->fetch(items());
    ASSERT_TRUE(objects);
    // The read sees only the committed row, not other's uncommitted 'theirs'.
    EXPECT_EQ(names(*objects), std::vector<QString>{QStringLiteral("kept")});
    objects->front()->setValue(QStringLiteral("weight"), 7);
    EXPECT_FALSE(context->save()) << "a busy file is no error";
    // The save is handed off rather than waited on, so save() returns within 100 ms even though
    // the file is locked.
    EXPECT_LT(clock.elapsed(), 100) << "the main thread waited for another program";
    EXPECT_TRUE(context->hasPendingSave());
    // Until the save lands, fetch answers with the weight 7 held in memory.
    EXPECT_EQ(context->fetch(items())->front()->value(QStringLiteral("weight")).toLongLong(), 7);

    // With the lock still held, five virtual seconds of retries leave the save pending.
    env.time().advance(std::chrono::seconds(5));
    EXPECT_TRUE(context->hasPendingSave());
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // After the commit, three more virtual seconds give a retry that finds the file free and
    // writes 7. The count of 2 includes other's committed row.
    env.time().advance(std::chrono::seconds(3));
    EXPECT_FALSE(context->hasPendingSave());
    EXPECT_EQ(rawCount(QStringLiteral("SELECT weight FROM Item WHERE name = 'kept'")), 7);
    EXPECT_EQ(rawCount(QStringLiteral("SELECT count(*) FROM Item")), 2);
}

// The file takes an insert before the save's outcome is back on the main
// thread: a fetch meanwhile finds the one object, never a second row, and a
// change made meanwhile is written by the save asked for after it.
TEST_F(ObjectContextTest, WhileASaveIsUnderWayTheObjectsAnswerAndLaterChangesFollowIt) {
    auto context = openStore();
    auto item = insertItem(*context, QStringLiteral("a"), false, 1);
    ASSERT_FALSE(context->save());
    // Waits in real time, up to 20 s, until the writer thread has inserted the row, without
    // running the scheduler. The save's outcome is therefore not yet applied on the main side.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rawCount(QStringLiteral("SELECT count(*) FROM Item")) == 1; }, 20000));
    auto rows = context->fetch(items());
    ASSERT_TRUE(rows);
    // The row is now both in the file and an unsaved insert in memory, yet the fetch returns the
    // one object, not two.
    EXPECT_EQ(*rows, std::vector<ManagedObjectPtr>{item});
    EXPECT_TRUE(context->hasPendingSave());
    // Until the outcome is applied, item still counts as unsaved.
    EXPECT_EQ(context->unsavedObjects(), std::vector<ManagedObjectPtr>{item});

    item->setValue(QStringLiteral("weight"), 2);
    // This save is asked for while the first is under way, and it carries the weight 2 set since.
    // Afterwards the file has one row with that weight.
    EXPECT_FALSE(context->save());
    env.scheduler().runPending();
    EXPECT_FALSE(context->hasPendingSave());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(rawCount(QStringLiteral("SELECT weight FROM Item")), 2);
    EXPECT_EQ(rawCount(QStringLiteral("SELECT count(*) FROM Item")), 1);
    EXPECT_EQ(*context->fetch(items()), std::vector<ManagedObjectPtr>{item});
}

// A program that keeps the file to itself (possible only while the file is
// still in its old journal mode: it could not be changed at open because the
// program was writing). What was read answers meanwhile, and an open while it
// holds the file is told busy, not waited out.
TEST_F(ObjectContextTest, AFileHeldExclusivelyIsAnsweredFromMemoryOrToldBusy) {
    openStore();
    // Switches the file back to the DELETE journal, where an exclusive locking mode can also keep
    // readers out. It also adds the row the fetches below expect.
    rawSql(QStringLiteral("PRAGMA journal_mode = DELETE; INSERT INTO Item (flag, weight, name) VALUES (0, 1, 'kept')"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &other), SQLITE_OK);
    // In exclusive locking mode, the lock taken for the UPDATE's COMMIT is held until other is
    // closed, which shuts out every other connection.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto context = openStore();
    ASSERT_TRUE(context);
    // This first fetch runs before other writes, and it loads the row into memory with weight 1.
    ASSERT_TRUE(context->fetch(items()));
    ASSERT_EQ(sqlite3_exec(other, "UPDATE Item SET weight = 3; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

    QElapsedTimer clock;
    clock.start();
    LogCapture log;
    const auto objects = context->fetch(items());
    ASSERT_TRUE(objects);
    EXPECT_EQ(names(*objects), std::vector<QString>{QStringLiteral("kept")});
    EXPECT_EQ(objects->front()->value(QStringLiteral("weight")).toLongLong(), 1) << "read while it was held";
    EXPECT_TRUE(log.contains(QStringLiteral("answering from the objects in memory")));
    QString error;
    ObjectContext::OpenProblem problem = ObjectContext::OpenProblem::None;
    EXPECT_FALSE(ObjectContext::open(storePath(), model(), env.scheduler(), &error, &problem));
    // The open is told Busy within the same 100 ms instead of waiting for other to let go.
    EXPECT_EQ(problem, ObjectContext::OpenProblem::Busy) << error.toStdString();
    EXPECT_LT(clock.elapsed(), 100);
    sqlite3_close(other);
}

// An open store keeps memory for the pages it read, not a page cache filled
// up front for it and for a temporary database its check would make.
TEST_F(ObjectContextTest, AnOpenStoreHoldsMemoryOnlyForWhatItRead) {
    // Options are taken only before SQLite starts: a test before this one in
    // the same process may have started it already (ctest runs each alone).
    if (sqlite3_config(SQLITE_CONFIG_LOG, nullptr, nullptr) == SQLITE_MISUSE)
        GTEST_SKIP() << "SQLite was started before this test";
    {
        auto context = openStore();
        for (int i = 0; i < 20; ++i)
            insertItem(*context, QStringLiteral("item %1").arg(i), i % 2 == 0, i);
        ASSERT_FALSE(context->save());
    }
    // Measuring from before the reopen counts only what the second open and its count allocate.
    const sqlite3_int64 before = sqlite3_memory_used();
    auto context = openStore();
    ASSERT_TRUE(context);
    ASSERT_EQ(context->count(items()), 20);
    // About 28 KiB; a temporary database for the check adds 12 KiB, a page
    // cache made ahead of the reads 75 KiB.
    EXPECT_LT(sqlite3_memory_used() - before, 36 * 1024);
}

// What a damaged file still holds can be read back, row by row.
TEST_F(ObjectContextTest, ADamagedFileIsToldApartAndItsReadableRowsSalvaged) {
    {
        auto context = openStore();
        insertItem(*context, QStringLiteral("first"), true, 4);
        insertItem(*context, QStringLiteral("second"), false, 5);
        ASSERT_FALSE(context->save());
    }
    // A schema entry that no longer parses: every statement on the file fails.
    rawSql(QStringLiteral("PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES "
                          "('table', 'junk', 'junk', 0, 'CREATE TABLE junk(')"));
    QString error;
    ObjectContext::OpenProblem problem = ObjectContext::OpenProblem::None;
    EXPECT_FALSE(ObjectContext::open(storePath(), model(), env.scheduler(), &error, &problem));
    EXPECT_EQ(problem, ObjectContext::OpenProblem::Damaged) << error.toStdString();

    const auto rows = salvage(storePath());
    ASSERT_EQ(rows.size(), 2u);
    // Salvaged rows hold only the attributes with values; _pk and the unset info are left out.
    EXPECT_EQ(rows[0], (QVariantMap{{"name", "first"}, {"flag", true}, {"weight", qint64(4)}}));
    EXPECT_EQ(rows[1].value(QStringLiteral("name")), QStringLiteral("second"));
    // A file that does not exist gives no rows rather than an error.
    EXPECT_TRUE(salvage(env.tempPath(QStringLiteral("missing.sqlite"))).empty());
}

// A damaged file is outside input: whatever it calls the entity's table,
// salvage reads only a plain table of that name, only the columns that are
// there, and only so much of it. An endless view used to run until the disk
// was full.
TEST_F(ObjectContextTest, SalvageReadsOnlyAPlainTableAndABoundedPartOfIt) {
    struct Case {
        const char* what;
        QString sql;
        std::vector<QVariantMap> first; // the first rows read
        std::size_t count;
    };
    const QString table = QStringLiteral("CREATE TABLE Item (_pk INTEGER PRIMARY KEY, flag INTEGER, weight INTEGER, "
                                         "name TEXT, info TEXT); ");
    // Views give nothing, whatever they select. A trigger on a plain table does not stop its row
    // from being read. An older table gives only the weight column it has. An 8,000,000-character
    // name is dropped from its row while flag and weight remain. Of 12,000 rows, only the first
    // 10,000 come back.
    const std::vector<Case> cases{
        {"an endless view",
         QStringLiteral("CREATE VIEW Item AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                        "SELECT x AS _pk, 1 AS flag, x AS weight, 'v' || x AS name, NULL AS info FROM n ORDER BY "
                        "randomblob(1000)"),
         {},
         0},
        {"a view with none of the columns",
         QStringLiteral("CREATE VIEW Item AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                        "SELECT x FROM n"),
         {},
         0},
        {"a table with a trigger",
         table + QStringLiteral("CREATE TABLE log (x); CREATE TRIGGER t AFTER UPDATE ON Item BEGIN "
                                "INSERT INTO log VALUES (1); END; INSERT INTO Item (flag, weight, name) VALUES "
                                "(1, 3, 'a')"),
         {{{"flag", true}, {"weight", qint64(3)}, {"name", "a"}}},
         1},
        {"an older table without most columns",
         QStringLiteral("CREATE TABLE Item (_pk INTEGER PRIMARY KEY, weight INTEGER); "
                        "INSERT INTO Item (weight) VALUES (4)"),
         {{{"weight", qint64(4)}}},
         1},
        {"a huge value",
         table + QStringLiteral("INSERT INTO Item (flag, weight, name) VALUES (0, 6, printf('%.*c', 8000000, 'x'))"),
         {{{"flag", false}, {"weight", qint64(6)}}},
         1},
        {"too many rows",
         table + QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 12000) "
                                "INSERT INTO Item (weight) SELECT x FROM n"),
         {{{"weight", qint64(1)}}},
         10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh file, because the previous one is removed before rawSql
        // creates the new schema.
        QFile::remove(storePath());
        rawSql(c.sql);
        const auto rows = salvage(storePath());
        EXPECT_EQ(rows.size(), c.count);
        // Compares only as many leading rows as the case lists, and no more than were returned. A
        // short result then fails on the size check instead of indexing past the end.
        for (std::size_t i = 0; i < c.first.size() && i < rows.size(); ++i)
            EXPECT_EQ(rows[i], c.first[i]);
    }
}

TEST_F(ObjectContextTest, OlderStoreGainsNewAttributes) {
    // This Item table has no name or info column.
    rawSql(QStringLiteral("CREATE TABLE \"Item\" (\"_pk\" INTEGER PRIMARY KEY, \"flag\" INTEGER, \"weight\" INTEGER); "
                          "INSERT INTO Item (flag, weight) VALUES (1, 4)"));
    auto context = openStore();
    auto objects = context->fetch(items());
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 1u);
    EXPECT_EQ(objects->front()->value(QStringLiteral("weight")).toLongLong(), 4);
    // The open adds the attributes the table lacks: name reads as null, and a save that sets it
    // succeeds.
    EXPECT_TRUE(objects->front()->value(QStringLiteral("name")).isNull());
    objects->front()->setValue(QStringLiteral("name"), QStringLiteral("named"));
    EXPECT_FALSE(context->save());
}

TEST_F(ObjectContextTest, HostileTextStaysData) {
    const QString hostile = QStringLiteral("x'); DROP TABLE Item;--");
    {
        auto context = openStore();
        insertItem(*context, hostile);
        insertItem(*context, QStringLiteral("other"));
        ASSERT_FALSE(context->save());
    }
    auto context = openStore();
    ASSERT_TRUE(context);
    FetchRequest request = items();
    request.predicate = Predicate::equals(QStringLiteral("name"), hostile);
    auto found = context->fetch(request);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front()->value(QStringLiteral("name")).toString(), hostile);
    // The quoted text is bound and matched as a value, so it is found exactly and both rows are
    // still there.
    EXPECT_EQ(rawCount(QStringLiteral("SELECT count(*) FROM Item")), 2);
}

TEST_F(ObjectContextTest, UnreadableStoredValueFallsBackAndIsLogged) {
    openStore();
    // The values written here are ones the model cannot read: text in the boolean column, and text
    // that is not the stored form of info.
    rawSql(QStringLiteral("INSERT INTO Item (flag, weight, name, info) VALUES ('yes', 2, 'odd', 'not a plist')"));
    LogCapture log;
    auto context = openStore();
    auto objects = context->fetch(items());
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 1u);
    // 'yes' falls back to false and info falls back to null, and each is logged with its
    // attribute's name.
    EXPECT_EQ(objects->front()->value(QStringLiteral("flag")), QVariant(false));
    EXPECT_TRUE(objects->front()->value(QStringLiteral("info")).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("unreadable flag")));
    EXPECT_TRUE(log.contains(QStringLiteral("unreadable info")));
}

TEST_F(ObjectContextTest, PredicatesAndSortOrders) {
    auto context = openStore();
    insertItem(*context, QStringLiteral("b"), true, 2);
    insertItem(*context, QStringLiteral("a"), true, 2);
    insertItem(*context, QStringLiteral("c"), false, 1);
    insertItem(*context, QStringLiteral("d"), true, 0);
    ASSERT_FALSE(context->save());
    // An unsaved object with no name, which names() lists as an empty string.
    auto unnamed = context->insertObject(QStringLiteral("Item"));

    struct Case {
        const char* what;
        std::optional<Predicate> predicate;
        std::vector<SortDescriptor> sort;
        std::vector<QString> expected;
    };
    // In 'equals bool', d comes first with weight 0, then b and a, which tie at 2 and keep their
    // row order. 'wrong type' shows that a text "2" never matches the integer weight 2.
    const std::vector<Case> cases = {
        {"row order, then unsaved", std::nullopt, {}, {"b", "a", "c", "d", ""}},
        {"equals bool", Predicate::equals("flag", true), {{"weight", true}}, {"d", "b", "a"}},
        {"ties keep row order", Predicate::equals("weight", 2), {}, {"b", "a"}},
        {"descending text", Predicate::equals("flag", true), {{"name", false}}, {"d", "b", "a"}},
        {"two keys", std::nullopt, {{"weight", false}, {"name", true}}, {"a", "b", "c", "", "d"}},
        {"absent sorts first", std::nullopt, {{"name", true}}, {"", "a", "b", "c", "d"}},
        {"and",
         Predicate::allOf({Predicate::equals("flag", true), Predicate::equals("weight", qint64(2))}),
         {},
         {"b", "a"}},
        {"in", Predicate::in("name", {"c", "a", "zz"}), {{"name", true}}, {"a", "c"}},
        {"equals absent", Predicate::equals("name", QVariant()), {}, {""}},
        {"wrong type finds nothing", Predicate::equals("weight", QStringLiteral("2")), {}, {}},
    };
    for (const Case& c : cases) {
        FetchRequest request = items();
        request.predicate = c.predicate;
        request.sortDescriptors = c.sort;
        auto objects = context->fetch(request);
        ASSERT_TRUE(objects) << c.what;
        EXPECT_EQ(names(*objects), c.expected) << c.what;
    }
}

TEST(ObjectModelNames, EntityAndAttributeNamesArePlainIdentifiers) {
    // The longest accepted name has 64 characters, a letter followed by 63 digits. One more
    // character is refused.
    const QString longest = QStringLiteral("a") + QString(63, QLatin1Char('9'));
    const QString accepted[] = {"A", "z", "Item", "switch_item2", "a_", "a_B_1", longest};
    // Refused are: empty names, a leading underscore or digit, punctuation, spaces or quotes, a
    // leading or trailing newline, non-ASCII characters, an embedded NUL, and 65 characters.
    const QString refused[] = {"",
                               "_a",
                               "1a",
                               "a-b",
                               "a b",
                               "a.b",
                               "\"a\"",
                               "\nItem",
                               "Item\n",
                               "Item\n\n",
                               QString::fromUtf8("\xc3\xa9"),
                               QString::fromUtf8("a\xc3\xa9"),
                               QString::fromUtf8("a\xd9\xa3"),
                               QStringLiteral("a") + QChar(0),
                               longest + QStringLiteral("b")};
    const auto withEntity = [](const QString& name) {
        // Each name is tried both as the entity name and as an attribute name, so both must follow
        // the same rule.
        return ObjectModel{1, {EntityDescription{name, {{QStringLiteral("name")}}}}};
    };
    const auto withAttribute = [](const QString& name) {
        return ObjectModel{1, {EntityDescription{QStringLiteral("Item"), {{name}}}}};
    };
    for (const QString& name : accepted) {
        EXPECT_EQ(withEntity(name).validationError(), std::nullopt) << name.toStdString();
        EXPECT_EQ(withAttribute(name).validationError(), std::nullopt) << name.toStdString();
    }
    for (const QString& name : refused) {
        EXPECT_NE(withEntity(name).validationError(), std::nullopt) << name.toStdString();
        EXPECT_NE(withAttribute(name).validationError(), std::nullopt) << name.toStdString();
    }
}

} // namespace
} // namespace zv::test
