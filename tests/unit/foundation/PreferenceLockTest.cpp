#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/VirtualScheduler.h"
#include "tests/support/ForeignFileLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zv;
using namespace std::chrono_literals;

namespace {

const QString kDomain = QStringLiteral("studio.mornvale.ZelVarnis");

using ForeignLock = test::ForeignFileLock;

struct PreferenceLockTest : ::testing::Test {
    QTemporaryDir dir;
    VirtualScheduler scheduler;

    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString domainFile() const { return file(kDomain + QStringLiteral(".plist")); }
    QString lockFile() const { return file(QStringLiteral(".%1.plist.lock").arg(kDomain)); }
    QString journalFile() const { return file(QStringLiteral(".%1.plist.pending").arg(kDomain)); }
    QVariantMap onDisk() const { return plist::readFile(domainFile()).value_or(QVariant()).toMap(); }
};

// An observer that writes back into the domain it observes (as the simulated
// Control Center and the dark-mode switch do) used to wait on the lock its
// own process still held, then wrote without it.
TEST_F(PreferenceLockTest, AnObserverWritesBackAtOnceAndUnderTheLock) {
    PreferencesStore store(dir.path(), QStringLiteral("HOST"));
    store.setLockTimeout(30s);
    const auto domain = store.domain(kDomain);
    auto echo = domain->observe(QStringLiteral("doNotDisturb"), [&](const QString&, const QVariant& value) {
        domain->setValue(QStringLiteral("dndStart"), value.toBool() ? qint64(0) : qint64(-1));
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(domain->setValue(QStringLiteral("doNotDisturb"), true));
    EXPECT_LT(clock.elapsed(), 500) << "the nested write waited for its own process";
    EXPECT_EQ(onDisk(), (QVariantMap{{"doNotDisturb", true}, {"dndStart", qint64(0)}}));
}

TEST_F(PreferenceLockTest, BehindAnotherProgramsLockAChangeShowsAtOnceAndIsStoredWhenItIsFree) {
    ASSERT_TRUE(plist::writeFile(domainFile(), QVariantMap{{"theirs", 1}}));
    PreferencesStore store(dir.path(), QStringLiteral("HOST"));
    store.writeWithoutWaiting(scheduler);
    UserDefaults defaults(store, kDomain);
    QVariantList heard;
    auto token = defaults.observe(QStringLiteral("mine"), [&](const QString&, const QVariant& v) { heard << v; });

    ForeignLock other(lockFile());
    ASSERT_TRUE(other.held());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(defaults.set(QStringLiteral("mine"), 2));
    EXPECT_TRUE(defaults.remove(QStringLiteral("theirs")));
    EXPECT_LT(clock.elapsed(), 100) << "the main thread waited for another program";
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("mine")), 2);
    EXPECT_FALSE(defaults.object(QStringLiteral("theirs")).isValid());
    EXPECT_EQ(heard, QVariantList{2});
    EXPECT_TRUE(store.hasPendingWrites());

    // Never written while the other program holds the lock, however long.
    scheduler.advance(10s);
    EXPECT_EQ(onDisk(), (QVariantMap{{"theirs", 1}}));
    // Meanwhile the other program adds a key of its own.
    ASSERT_TRUE(plist::writeFile(domainFile(), QVariantMap{{"theirs", 1}, {"added", true}}));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("added")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("mine")), 2);

    other.release();
    scheduler.advance(2s);
    EXPECT_EQ(onDisk(), (QVariantMap{{"added", true}, {"mine", qint64(2)}}));
    EXPECT_FALSE(store.hasPendingWrites());
}

TEST_F(PreferenceLockTest, AQuitKeepsWhatWaitsInAJournalThatTheNextStartApplies) {
    ASSERT_TRUE(plist::writeFile(domainFile(), QVariantMap{{"old", 1}, {"kept", 2}}));
    ForeignLock other(lockFile());
    ASSERT_TRUE(other.held());
    {
        PreferencesStore store(dir.path(), QStringLiteral("HOST"));
        store.writeWithoutWaiting(scheduler);
        UserDefaults defaults(store, kDomain);
        defaults.set(QStringLiteral("new"), QStringLiteral("value"));
        defaults.remove(QStringLiteral("old"));
        QElapsedTimer clock;
        clock.start();
        store.finishPendingWrites(200ms);
        EXPECT_GE(clock.elapsed(), 150) << "the quit waits a while for the lock";
        EXPECT_LT(clock.elapsed(), 1000) << "but no longer than its bound";
    }
    EXPECT_EQ(onDisk(), (QVariantMap{{"old", 1}, {"kept", 2}}));
    ASSERT_TRUE(QFileInfo::exists(journalFile()));

    // The next start sees the changes at once, and stores them once it can.
    VirtualScheduler nextRun;
    PreferencesStore store(dir.path(), QStringLiteral("HOST"));
    store.writeWithoutWaiting(nextRun);
    UserDefaults defaults(store, kDomain);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("new")), QStringLiteral("value"));
    EXPECT_FALSE(defaults.object(QStringLiteral("old")).isValid());
    nextRun.advance(5s);
    EXPECT_TRUE(QFileInfo::exists(journalFile()));
    other.release();
    nextRun.advance(3s);
    EXPECT_EQ(onDisk(), (QVariantMap{{"kept", 2}, {"new", "value"}}));
    EXPECT_FALSE(QFileInfo::exists(journalFile()));
}

// The session asks before it ends: what waits is journalled at once, and the
// application, which may yet run on, still stores it when the lock is free.
TEST_F(PreferenceLockTest, ASessionEndingJournalsWhatWaitsAndTheRetriesGoOn) {
    ForeignLock other(lockFile());
    ASSERT_TRUE(other.held());
    PreferencesStore store(dir.path(), QStringLiteral("HOST"));
    store.writeWithoutWaiting(scheduler);
    UserDefaults defaults(store, kDomain);
    defaults.set(QStringLiteral("new"), 1);
    QElapsedTimer clock;
    clock.start();
    store.keepPendingWrites();
    EXPECT_LT(clock.elapsed(), 100) << "waited for the lock";
    scheduler.runPending();
    EXPECT_EQ(plist::readFile(journalFile()), QVariant(QVariantMap{{"set", QVariantMap{{"new", 1}}},
                                                                   {"remove", QVariantList{}}}));
    other.release();
    scheduler.advance(3s);
    EXPECT_EQ(onDisk(), (QVariantMap{{"new", 1}}));
    EXPECT_FALSE(QFileInfo::exists(journalFile()));
}

// The next start takes up the journals of the domains the application
// writes, read or not, once asked to (after its icon), and stores them. A
// journal of any other domain (thousands of them, left by anyone who can
// write the folder) stays as it is, and nothing of it is opened.
TEST_F(PreferenceLockTest, TheJournalsOfTheDomainsWrittenAreTakenUpAndOthersLeftAlone) {
    {
        ForeignLock other(file(QStringLiteral("ByHost/.com.apple.notificationcenterui.HOST.plist.lock")));
        PreferencesStore store(dir.path(), QStringLiteral("HOST"));
        store.writeWithoutWaiting(scheduler);
        store.perHostDomain(QStringLiteral("com.apple.notificationcenterui"))
            ->setValue(QStringLiteral("doNotDisturb"), true);
        store.finishPendingWrites(10ms);
    }
    const QString hostJournal = file(QStringLiteral("ByHost/.com.apple.notificationcenterui.HOST.plist.pending"));
    ASSERT_TRUE(QFileInfo::exists(hostJournal));
    const QByteArray stray = *plist::toXml(QVariantMap{{"set", QVariantMap{{"theirs", 1}}}});
    for (int n = 0; n < 50; ++n) {
        QFile journal(file(QStringLiteral(".made.up.%1.plist.pending").arg(n)));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly) && journal.write(stray) == stray.size());
    }
    PreferencesStore store(dir.path(), QStringLiteral("HOST"));
    store.writeWithoutWaiting(scheduler);
    scheduler.runPending();
    EXPECT_TRUE(QFileInfo::exists(hostJournal)) << "taken up before it was asked for";
    store.takeUpJournals({kDomain, QStringLiteral("made.up.0")}, {QStringLiteral("com.apple.notificationcenterui")});
    scheduler.runPending();
    EXPECT_EQ(plist::readFile(file(QStringLiteral("ByHost/com.apple.notificationcenterui.HOST.plist"))),
              QVariant(QVariantMap{{"doNotDisturb", true}}));
    EXPECT_FALSE(QFileInfo::exists(hostJournal));
    // Named, so taken up; the other strays stay as they were, and no domain of theirs was written.
    EXPECT_EQ(plist::readFile(file(QStringLiteral("made.up.0.plist"))), QVariant(QVariantMap{{"theirs", 1}}));
    for (int n = 1; n < 50; ++n) {
        QFile journal(file(QStringLiteral(".made.up.%1.plist.pending").arg(n)));
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly)) << n;
        EXPECT_EQ(journal.readAll(), stray) << n;
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("made.up.%1.plist").arg(n)))) << n;
    }
}

// Writing hundreds of domains leaves no descriptor open for them: a lock
// file is open only while its lock is held.
TEST_F(PreferenceLockTest, DomainsWrittenHoldNoDescriptorOnceTheirWritesAreDone) {
    const auto openDescriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
            .size();
    };
    PreferencesStore store(dir.path(), QStringLiteral("HOST"));
    store.writeWithoutWaiting(scheduler);
    std::vector<std::shared_ptr<PreferenceDomain>> domains;
    store.domain(QStringLiteral("warm.up"))->setValue(QStringLiteral("n"), 0);
    scheduler.runPending();
    const qsizetype before = openDescriptors();
    for (int n = 0; n < 300; ++n) {
        domains.push_back(store.domain(QStringLiteral("domain.%1").arg(n)));
        domains.back()->setValue(QStringLiteral("n"), n);
    }
    scheduler.runPending();
    EXPECT_FALSE(store.hasPendingWrites());
    EXPECT_EQ(plist::readFile(file(QStringLiteral("domain.299.plist"))), QVariant(QVariantMap{{"n", 299}}));
    EXPECT_LE(openDescriptors(), before + 5);
}

// The journal is a file in the user's folder like any other, which anyone
// who can write there may have left: it is read once, bounded, never through
// a link, only when this user wrote it, and only ever for its own domain.
TEST_F(PreferenceLockTest, AJournalThatIsNotOursOrNotAJournalIsNeverApplied) {
    const QString elsewhere = file(QStringLiteral("elsewhere/journal"));
    const QByteArray journal = *plist::toXml(QVariantMap{{"set", QVariantMap{{"mine", 1}}}});
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
    };
    struct Case {
        const char* name;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"empty", [&] { return write(journalFile(), {}); }},
        {"not a property list", [&] { return write(journalFile(), "set mine = 1"); }},
        {"not a dictionary", [&] { return write(journalFile(), *plist::toXml(QVariantList{1, 2})); }},
        // A valid journal padded past the bound: reading stops there.
        {"huge", [&] { return write(journalFile(), journal + QByteArray(plist::kMaxBytes, ' ')); }},
        {"a link to a journal",
         [&] { return write(elsewhere, journal) && QFile::link(elsewhere, journalFile()); }},
        {"another user's",
         [&] {
             return write(journalFile(), journal) &&
                    ::chown(QFile::encodeName(journalFile()).constData(), ::geteuid() == 0 ? 65534 : 0, -1) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(journalFile());
        ASSERT_TRUE(plist::writeFile(domainFile(), QVariantMap{{"theirs", 1}}));
        ASSERT_TRUE(c.make());
        VirtualScheduler nextRun;
        PreferencesStore store(dir.path(), QStringLiteral("HOST"));
        store.writeWithoutWaiting(nextRun);
        UserDefaults defaults(store, kDomain);
        EXPECT_FALSE(defaults.object(QStringLiteral("mine")).isValid());
        nextRun.advance(5s);
        EXPECT_EQ(onDisk(), (QVariantMap{{"theirs", 1}}));
        EXPECT_FALSE(store.hasPendingWrites());
    }
    EXPECT_EQ(plist::readFile(elsewhere), QVariant(QVariantMap{{"set", QVariantMap{{"mine", 1}}}}))
        << "written through the link";
}

// A journal names no domain: one that names another inside changes only the
// domain it sits beside.
TEST_F(PreferenceLockTest, AJournalChangesOnlyTheDomainItBelongsTo) {
    ASSERT_TRUE(plist::writeFile(journalFile(), QVariantMap{{"domain", "com.apple.dock"},
                                                            {"set", QVariantMap{{"autohide", true}}},
                                                            {"com.apple.dock", QVariantMap{{"tilesize", 1}}}}));
    PreferencesStore store(dir.path(), QStringLiteral("HOST"));
    store.writeWithoutWaiting(scheduler);
    store.takeUpJournals({kDomain, QStringLiteral("com.apple.dock")}, {});
    scheduler.advance(1s);
    EXPECT_EQ(onDisk(), (QVariantMap{{"autohide", true}}));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.plist")}, QDir::Files), QStringList{kDomain + ".plist"});
}

// The command-line tools wait for the lock, but never past their bound and
// never into writing without it.
TEST_F(PreferenceLockTest, AStoreThatWaitsGivesUpWithTheReasonAndWritesNothing) {
    ASSERT_TRUE(plist::writeFile(domainFile(), QVariantMap{{"theirs", 1}}));
    ForeignLock other(lockFile());
    ASSERT_TRUE(other.held());
    PreferencesStore store(dir.path(), QStringLiteral("HOST"));
    store.setLockTimeout(200ms);
    const auto domain = store.domain(kDomain);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(domain->setValue(QStringLiteral("mine"), 1));
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_TRUE(domain->lastError().contains(QStringLiteral("lock"))) << domain->lastError().toStdString();
    EXPECT_EQ(onDisk(), (QVariantMap{{"theirs", 1}}));
}

// Writes that fail for a reason a retry cannot mend are told once each, on the
// scheduler and outside the write, with the folder and the reason.
TEST_F(PreferenceLockTest, AFolderThatTakesNoWritesIsToldWithItsReason) {
    const QString blocked = file(QStringLiteral("blocked"));
    ASSERT_TRUE(QFile(blocked).open(QIODevice::WriteOnly)); // a file where the folder should be
    PreferencesStore store(QDir(blocked).filePath(QStringLiteral("Preferences")), QStringLiteral("HOST"));
    store.writeWithoutWaiting(scheduler);
    QStringList told;
    store.setWriteFailureHandler([&](const QString& folder, const QString& reason) { told << folder << reason; });
    UserDefaults defaults(store, kDomain);
    defaults.set(QStringLiteral("mine"), 1);
    EXPECT_TRUE(told.isEmpty()) << "told from inside the write";
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("mine")), 1) << "kept in memory";
    scheduler.runPending();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], QDir(blocked).filePath(QStringLiteral("Preferences")));
    EXPECT_FALSE(told[1].isEmpty());
    EXPECT_EQ(defaults.domain()->lastError(), told[1]);
    // While the domain's writes fail, a change says so at once.
    EXPECT_FALSE(defaults.set(QStringLiteral("mine"), 2));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("mine")), 2);
}

} // namespace
