#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/VirtualScheduler.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/SmallFilesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zv;
using namespace std::chrono_literals;

namespace {

const QString kDomain = QStringLiteral("studio.mornvale.ZelVarnis");

QString describe(const QVariantMap& map) {
    return QString::fromUtf8(plist::toXml(map).value_or(QByteArray("?")));
}

// On a full disk, then in a folder that takes no writes: the change is
// refused with the reason, the file keeps every key, the failure is told once
// however often it is retried, nothing is set aside, and the change reaches
// the file by itself once the folder takes writes again.
TEST(PreferenceWriteFailure, ARefusedChangeKeepsTheFileIsToldOnceAndIsWrittenOnceItCanBe) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Preferences"));
    ASSERT_TRUE(test::handToUnprivileged(dir.path(), dir.path()));
    const QString failures = test::inForkedChild([&]() -> QString {
        if (const QString problem = test::privateMountNamespace(); !problem.isEmpty())
            return problem;
        test::SmallFilesystem disk;
        if (const QString problem = disk.mount(folder); !problem.isEmpty())
            return problem;
        // As a user whom a folder's mode stops.
        if (!test::handToUnprivileged(folder, folder))
            return QStringLiteral("cannot hand the folder over");
        if (const QString problem = test::becomeUnprivileged(); !problem.isEmpty())
            return problem;
        const QString path = QDir(folder).filePath(kDomain + QStringLiteral(".plist"));
        QVariantMap expected{{"firstLaunch", true}, {"theirs", 1}};
        if (!plist::writeFile(path, expected))
            return QStringLiteral("cannot write the first file");

        VirtualScheduler scheduler;
        PreferencesStore store(folder, QStringLiteral("HOST"));
        store.writeWithoutWaiting(scheduler);
        QStringList told;
        store.setWriteFailureHandler([&](const QString& where, const QString& reason) { told << where << reason; });
        UserDefaults defaults(store, kDomain);
        if (!defaults.boolForKey(QStringLiteral("firstLaunch")))
            return QStringLiteral("the first file was not read");

        struct Case {
            const char* key;
            std::function<QString()> block;
            std::function<void()> unblock;
            QString reason;
        };
        const auto setMode = [&](mode_t mode) { ::chmod(QFile::encodeName(folder).constData(), mode); };
        const Case cases[] = {
            {"onAFullDisk", [&] { return disk.fill(); }, [&] { disk.free(); },
             QStringLiteral("No space left on device")},
            {"inAReadOnlyFolder",
             [&] {
                 setMode(0555);
                 return QString();
             },
             [&] { setMode(0755); }, QStringLiteral("Permission denied")},
        };
        QStringList failed;
        for (const Case& c : cases) {
            const QString key = QLatin1String(c.key);
            if (const QString problem = c.block(); !problem.isEmpty())
                return problem;
            defaults.set(key, 7);
            // The write is done, on the writer's thread, and refused.
            scheduler.runPending();
            if (defaults.set(key, 7))
                failed << key + QStringLiteral(": reported as stored");
            if (!defaults.domain()->lastError().contains(c.reason))
                failed << key + QStringLiteral(": the reason was \"%1\"").arg(defaults.domain()->lastError());
            if (defaults.integerForKey(key) != 7)
                failed << key + QStringLiteral(": not kept in memory");
            // Many retries, at most 2 s apart.
            scheduler.advance(20s);
            if (plist::readFile(path) != QVariant(expected))
                failed << key + QStringLiteral(": the file changed to %1")
                                    .arg(describe(plist::readFile(path).value_or(QVariant()).toMap()));
            if (told != QStringList{folder, c.reason})
                failed << key + QStringLiteral(": told %1").arg(told.join(QStringLiteral(" | ")));
            c.unblock();
            scheduler.advance(3s);
            expected.insert(key, qint64(7));
            if (plist::readFile(path) != QVariant(expected))
                failed << key + QStringLiteral(": not written once it could be, the file holds %1")
                                    .arg(describe(plist::readFile(path).value_or(QVariant()).toMap()));
            if (store.hasPendingWrites())
                failed << key + QStringLiteral(": still pending");
            told.clear();
        }
        const QStringList setAside =
            QDir(folder).entryList({QStringLiteral("*.corrupt*"), QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden);
        if (!setAside.isEmpty())
            failed << QStringLiteral("left beside the file: %1").arg(setAside.join(u' '));
        return failed.join(QStringLiteral("; "));
    });
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures);
}

// A quit while a domain's writes fail: where the folder takes the journal
// (the file alone cannot be read) the change is kept there for the next
// start and the file is left as it is; where it does not (a full disk) the
// log says what could not be kept and why.
TEST(PreferenceWriteFailure, AQuitJournalsAChangeThatCannotBeWrittenOrSaysWhyNot) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Preferences"));
    ASSERT_TRUE(test::handToUnprivileged(dir.path(), dir.path()));
    const QString failures = test::inForkedChild([&]() -> QString {
        if (const QString problem = test::privateMountNamespace(); !problem.isEmpty())
            return problem;
        test::SmallFilesystem disk;
        if (const QString problem = disk.mount(folder); !problem.isEmpty())
            return problem;
        if (!test::handToUnprivileged(folder, folder))
            return QStringLiteral("cannot hand the folder over");
        if (const QString problem = test::becomeUnprivileged(); !problem.isEmpty())
            return problem;
        const QString path = QDir(folder).filePath(kDomain + QStringLiteral(".plist"));
        const QString journal = QDir(folder).filePath(QStringLiteral(".%1.plist.pending").arg(kDomain));
        struct Case {
            const char* name;
            std::function<QString()> block;
            std::function<void()> unblock;
            bool journalled;
            QString logged;
        };
        const auto setMode = [&](mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); };
        const Case cases[] = {
            {"an unreadable file",
             [&] {
                 setMode(0);
                 return QString();
             },
             [&] { setMode(0644); }, true, QStringLiteral("kept in %1").arg(journal)},
            {"a full disk", [&] { return disk.fill(); }, [&] { disk.free(); }, false,
             QStringLiteral("cannot be kept for the next start: No space left on device")},
        };
        QStringList failed;
        for (const Case& c : cases) {
            const QString name = QLatin1String(c.name);
            QFile::remove(journal);
            if (!plist::writeFile(path, QVariantMap{{"theirs", 1}}))
                return QStringLiteral("cannot write the first file");
            LogCapture log;
            {
                VirtualScheduler scheduler;
                PreferencesStore store(folder, QStringLiteral("HOST"));
                store.writeWithoutWaiting(scheduler);
                UserDefaults defaults(store, kDomain);
                if (const QString problem = c.block(); !problem.isEmpty())
                    return problem;
                defaults.set(QStringLiteral("mine"), 2);
                scheduler.advance(3s);
                if (defaults.domain()->lastError().isEmpty())
                    failed << name + QStringLiteral(": the write did not fail");
                store.finishPendingWrites(200ms);
            }
            if (!log.contains(c.logged))
                failed << name + QStringLiteral(": the log does not say \"%1\"").arg(c.logged);
            c.unblock();
            if (QFileInfo::exists(journal) != c.journalled)
                failed << name + (c.journalled ? QStringLiteral(": no journal") : QStringLiteral(": a journal"));
            if (plist::readFile(path) != QVariant(QVariantMap{{"theirs", 1}}))
                failed << name + QStringLiteral(": the file changed");
            if (!c.journalled)
                continue;
            // The next start takes the change up.
            VirtualScheduler scheduler;
            PreferencesStore store(folder, QStringLiteral("HOST"));
            store.writeWithoutWaiting(scheduler);
            store.takeUpJournals({kDomain}, {});
            scheduler.advance(1s);
            if (plist::readFile(path) != QVariant(QVariantMap{{"theirs", 1}, {"mine", 2}}))
                failed << name + QStringLiteral(": the next start did not store the change");
        }
        return failed.join(QStringLiteral("; "));
    });
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures);
}

// The quit waits for a write that is under way: it lands, and nothing is
// journalled for it.
TEST(PreferenceWriteFailure, AQuitWaitsForAWriteUnderWay) {
    QTemporaryDir dir;
    const QString path = dir.filePath(kDomain + QStringLiteral(".plist"));
    {
        VirtualScheduler scheduler;
        PreferencesStore store(dir.path(), QStringLiteral("HOST"));
        store.writeWithoutWaiting(scheduler);
        for (int value = 1; value <= 20; ++value)
            store.domain(kDomain)->setValue(QStringLiteral("count"), value);
        // No turn of the main queue: the first write is under way, the rest wait behind it.
        store.finishPendingWrites(5s);
        EXPECT_FALSE(store.hasPendingWrites());
    }
    EXPECT_EQ(plist::readFile(path), QVariant(QVariantMap{{"count", 20}}));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral(".%1.plist.pending").arg(kDomain))));
}

struct EmptyFileTest : ::testing::Test {
    QTemporaryDir dir;
    VirtualScheduler scheduler;
    QString path() const { return dir.filePath(kDomain + QStringLiteral(".plist")); }
    void emptyTheFile() {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
};

// A file found empty (left by a write that ran out of space) says nothing
// about what the user set: the values known stay, are written back, and no
// empty copy is set aside.
TEST_F(EmptyFileTest, TheValuesKnownStayAndAreWrittenBack) {
    const QVariantMap stored{{"firstLaunch", true}, {"theirs", 1}};
    ASSERT_TRUE(plist::writeFile(path(), stored));
    PreferencesStore store(dir.path(), QStringLiteral("HOST"));
    store.writeWithoutWaiting(scheduler);
    UserDefaults defaults(store, kDomain);
    ASSERT_TRUE(defaults.boolForKey(QStringLiteral("firstLaunch")));

    emptyTheFile();
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("firstLaunch")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("theirs")), 1);
    scheduler.runPending();
    EXPECT_EQ(plist::readFile(path()), QVariant(stored));

    // Emptied again: a change made meanwhile goes in beside them.
    emptyTheFile();
    EXPECT_TRUE(defaults.set(QStringLiteral("mine"), 2));
    scheduler.runPending();
    EXPECT_EQ(plist::readFile(path()), QVariant(QVariantMap{{"firstLaunch", true}, {"theirs", 1}, {"mine", 2}}));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.corrupt*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// A tool that meets an empty file has nothing to keep: it writes its key and
// sets nothing aside.
TEST_F(EmptyFileTest, AFreshReaderStartsFromItWithoutSettingItAside) {
    emptyTheFile();
    PreferencesStore store(dir.path(), QStringLiteral("HOST"));
    const auto domain = store.domain(kDomain);
    EXPECT_TRUE(domain->dictionary().isEmpty());
    EXPECT_TRUE(domain->setValue(QStringLiteral("mine"), 1));
    EXPECT_EQ(plist::readFile(path()), QVariant(QVariantMap{{"mine", 1}}));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.corrupt*")}, QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
