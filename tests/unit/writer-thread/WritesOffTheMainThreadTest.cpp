#include "platform/foundation/PropertyList.h"
#include "platform/foundation/QtScheduler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ObjectContext.h"
#include "tests/support/ForeignFileLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace zv;

namespace {

// Every sync the process makes, told apart by the thread that made it.
std::atomic<int> syncsOnTheMainThread{0};
std::atomic<int> syncsElsewhere{0};

void countSync() {
    // The main thread's id is the process's.
    (::syscall(SYS_gettid) == ::getpid() ? syncsOnTheMainThread : syncsElsewhere)++;
}

} // namespace

// These stand in for the C library's for the whole process: the executable
// exports them, so SQLite's calls reach them too.
extern "C" int fsync(int fd) {
    countSync();
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    countSync();
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

namespace {

const QString kDomain = QStringLiteral("studio.mornvale.ZelVarnis");

ObjectModel itemModel() {
    EntityDescription item{QStringLiteral("Item"),
                           {{QStringLiteral("flag"), AttributeType::Boolean, false, QVariant(false), false},
                            {QStringLiteral("weight"), AttributeType::Integer64, false, QVariant(qint64(0)), false},
                            {QStringLiteral("name"), AttributeType::String, true, QVariant(), true}}};
    return ObjectModel{1, {item}};
}

// The real writer thread and the real main queue, on a temporary folder.
class WritesOffTheMainThread : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store.writeWithoutWaiting(scheduler);
    }

    std::unique_ptr<ObjectContext> openStore() {
        QString error;
        auto context = ObjectContext::open(storePath(), itemModel(), scheduler, &error);
        EXPECT_TRUE(context) << error.toStdString();
        return context;
    }
    QString storePath() const { return dir.filePath(QStringLiteral("data/Test.sqlite")); }
    QString domainFile() const { return dir.filePath(QStringLiteral("Preferences/%1.plist").arg(kDomain)); }
    bool landed(ObjectContext* context = nullptr) {
        return QTest::qWaitFor(
            [&] {
                return !store.hasPendingWrites() &&
                       (!context || (!context->hasPendingSave() && !context->hasChanges()));
            },
            20000);
    }

    QTemporaryDir dir;
    QtScheduler scheduler;
    PreferencesStore store{dir.filePath(QStringLiteral("Preferences")), QStringLiteral("HOST")};
};

// Toggles write two domains and save the store, then a quit finds a domain
// held by another program and journals it: none of it syncs on the main
// thread. Every one of those writes used to.
TEST_F(WritesOffTheMainThread, TogglesSavesAndAQuitMakeNoSyncOnTheMainThread) {
    auto context = openStore();
    ASSERT_TRUE(context);
    auto item = context->insertObject(QStringLiteral("Item"));
    item->setValue(QStringLiteral("name"), QStringLiteral("row"));
    ASSERT_FALSE(context->save());
    ASSERT_TRUE(landed(context.get()));
    const auto finder = store.domain(QStringLiteral("com.apple.finder"));
    const auto global = store.globalDomain();

    syncsOnTheMainThread = 0;
    syncsElsewhere = 0;
    for (int toggle = 0; toggle < 10; ++toggle) {
        const bool on = toggle % 2 == 0;
        finder->setValue(QStringLiteral("AppleShowAllFiles"), on);
        global->setValue(QStringLiteral("AppleInterfaceStyle"), on ? QStringLiteral("Dark") : QString());
        item->setValue(QStringLiteral("flag"), on);
        ASSERT_FALSE(context->save());
        ASSERT_TRUE(landed(context.get())) << toggle;
    }
    test::ForeignFileLock other(dir.filePath(QStringLiteral("Preferences/.%1.plist.lock").arg(kDomain)));
    ASSERT_TRUE(other.held());
    store.domain(kDomain)->setValue(QStringLiteral("switchCount"), 10);
    store.finishPendingWrites(std::chrono::milliseconds(100));
    context.reset();
    ASSERT_TRUE(store.waitForWrites(std::chrono::seconds(20)));

    EXPECT_EQ(syncsOnTheMainThread, 0);
    // The count itself works: the writes and the journal did sync, elsewhere.
    EXPECT_GE(syncsElsewhere, 30);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Preferences/.%1.plist.pending").arg(kDomain))));
}

// Many changes in a row while the writer works: each reads back at once from
// memory, the file only ever moves forward (no earlier value lands after a
// later one), and it ends with the last.
TEST_F(WritesOffTheMainThread, RapidChangesAreReadAtOnceAndLandInOrder) {
    const auto domain = store.domain(kDomain);
    std::atomic<bool> stop{false};
    std::vector<qint64> seen;
    std::thread reader([&] {
        while (!stop) {
            const auto value = plist::readFile(domainFile());
            const qint64 count = value ? value->toMap().value(QStringLiteral("count"), -1).toLongLong() : -1;
            if (count >= 0 && (seen.empty() || seen.back() != count))
                seen.push_back(count);
        }
    });
    constexpr qint64 kChanges = 300;
    for (qint64 count = 1; count <= kChanges; ++count) {
        domain->setValue(QStringLiteral("count"), count);
        domain->setValue(QStringLiteral("even"), count % 2 == 0);
        ASSERT_EQ(domain->value(QStringLiteral("count")).toLongLong(), count);
        ASSERT_EQ(UserDefaults(store, kDomain).integerForKey(QStringLiteral("count")), count);
        // Outcomes come back now and then, as the event loop turns.
        if (count % 3 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_TRUE(landed()) << qPrintable(store.domain(kDomain)->lastError());
    stop = true;
    reader.join();
    const QVariantMap onDisk = plist::readFile(domainFile()).value_or(QVariant()).toMap();
    EXPECT_EQ(onDisk.value(QStringLiteral("count")).toLongLong(), kChanges);
    EXPECT_EQ(onDisk.value(QStringLiteral("even")), QVariant(true));
    // A loaded machine may not have let the reader look again since the last write.
    if (seen.empty() || seen.back() != onDisk.value(QStringLiteral("count")).toLongLong())
        seen.push_back(onDisk.value(QStringLiteral("count")).toLongLong());
    QStringList order;
    for (const qint64 count : seen)
        order << QString::number(count);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()))
        << "an earlier value overtook a later one: " << qPrintable(order.join(u' '));
    EXPECT_EQ(seen.back(), kChanges);
}

// The same for the store, with inserts along the way: one row per insert,
// never two, and the file's value only moves forward.
TEST_F(WritesOffTheMainThread, RapidSavesLandInOrderWithOneRowPerInsert) {
    auto context = openStore();
    ASSERT_TRUE(context);
    auto item = context->insertObject(QStringLiteral("Item"));
    item->setValue(QStringLiteral("name"), QStringLiteral("moving"));
    ASSERT_FALSE(context->save());
    std::atomic<bool> stop{false};
    std::vector<qint64> seen;
    std::thread reader([&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        while (!stop) {
            sqlite3_stmt* query = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT weight FROM Item WHERE name = 'moving'", -1, &query, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(query) == SQLITE_ROW) {
                const qint64 weight = sqlite3_column_int64(query, 0);
                if (seen.empty() || seen.back() != weight)
                    seen.push_back(weight);
            }
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
    });
    constexpr qint64 kChanges = 200;
    int inserted = 1;
    for (qint64 weight = 1; weight <= kChanges; ++weight) {
        item->setValue(QStringLiteral("weight"), weight);
        if (weight % 40 == 0) {
            auto other = context->insertObject(QStringLiteral("Item"));
            other->setValue(QStringLiteral("name"), QStringLiteral("added %1").arg(weight));
            ++inserted;
        }
        ASSERT_FALSE(context->save());
        const auto rows = context->fetch(FetchRequest(QStringLiteral("Item")));
        ASSERT_TRUE(rows);
        ASSERT_EQ(int(rows->size()), inserted) << "at change " << weight;
        ASSERT_EQ(item->value(QStringLiteral("weight")).toLongLong(), weight);
        if (weight % 3 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_TRUE(landed(context.get()));
    stop = true;
    reader.join();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "an earlier save overtook a later one";
    EXPECT_EQ(seen.back(), kChanges);
    const auto rows = context->fetch(FetchRequest(QStringLiteral("Item")));
    ASSERT_TRUE(rows);
    EXPECT_EQ(int(rows->size()), inserted);
    context.reset();
    auto reopened = openStore();
    EXPECT_EQ(reopened->count(FetchRequest(QStringLiteral("Item"))), inserted);
}

} // namespace
