#include "Zel_Varnis/core/DataStack.h"

#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/ObjectContext.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>
#include <sys/mount.h>

namespace zv::test {
namespace {

class AlphaSwitch : public SwitchItem {};
class BetaSwitch : public SwitchItem {};
class GammaSwitch : public SwitchItem {};
// A switch whose availability the test decides.
class FickleSwitch : public SwitchItem {
public:
    static inline bool available = true;
    static bool isAvailable() { return available; }
};

const QString kHostileName = QStringLiteral("x'); DROP TABLE x;--");

QVariantMap entry(const QString& className, const QString& nameKey, bool enableByDefault) {
    return {{QStringLiteral("switchIdentifier"), className},
            {QStringLiteral("switchNameKey"), nameKey},
            {QStringLiteral("onImageName"), className + QStringLiteral("On")},
            {QStringLiteral("offImageName"), className + QStringLiteral("Off")},
            {QStringLiteral("switchClassName"), className},
            {QStringLiteral("enableByDefault"), enableByDefault}};
}

const QVariantMap kAlpha = entry(QStringLiteral("AlphaSwitch"), QStringLiteral("dark-mode"), true);
const QVariantMap kBeta = entry(QStringLiteral("BetaSwitch"), QStringLiteral("keep-awake"), false);
const QVariantMap kGamma = entry(QStringLiteral("GammaSwitch"), QStringLiteral("night-shift"), true);
const QVariantMap kFickle = entry(QStringLiteral("FickleSwitch"), QStringLiteral("hide-dock"), true);
const QVariantMap kMissing = entry(kHostileName, QStringLiteral("lock-screen"), true);

struct Row {
    QString className;
    QString name;
    bool enabled;
    qint64 sortWeight;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << "{" << row.className.toStdString() << ", \"" << row.name.toStdString() << "\", "
        << (row.enabled ? "on" : "off") << ", " << row.sortWeight << "}";
}

class DataStackTest : public ::testing::Test {
protected:
    DataStackTest() : bundle(env.tempPath(QStringLiteral("Bundle"))) {
        FickleSwitch::available = true;
        registry.registerClass<AlphaSwitch>(QStringLiteral("AlphaSwitch"));
        registry.registerClass<BetaSwitch>(QStringLiteral("BetaSwitch"));
        registry.registerClass<GammaSwitch>(QStringLiteral("GammaSwitch"));
        registry.registerClass<FickleSwitch>(QStringLiteral("FickleSwitch"));
        QDir().mkpath(bundle.resourceDirectory());
        env.env().bundle = &bundle;
    }

    void writeCatalogue(const QVariant& catalogue) { ASSERT_TRUE(plist::writeFile(cataloguePath(), catalogue)); }
    QString cataloguePath() const { return QDir(bundle.resourceDirectory()).filePath("DefaultSwitches.plist"); }
    QString storePath() const { return env.tempPath(QStringLiteral("data/ZelVarnis.sqlite")); }

    // Another program writing an old-format store: it keeps even readers out
    // until it closes *other.
    void holdStoreAgainstReaders(sqlite3** other) {
        QDir().mkpath(env.tempPath(QStringLiteral("data")));
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), other), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(*other, "PRAGMA locking_mode = EXCLUSIVE; PRAGMA user_version = 0", nullptr, nullptr, nullptr),
            SQLITE_OK);
    }

    // A start of the application: a fresh data stack on the store file.
    DataStack& start(const QVariantList& catalogue) {
        writeCatalogue(catalogue);
        stack = std::make_unique<DataStack>(registry, storePath());
        std::optional<QString> error = QStringLiteral("completion not called");
        stack->loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
        EXPECT_FALSE(error) << error->toStdString();
        // The main queue turns: the merge's save is back from the writer.
        env.scheduler().runPending();
        return *stack;
    }

    std::vector<SwitchDescriptor> descriptors() {
        FetchRequest request = SwitchDescriptor::fetchRequest();
        request.sortDescriptors = {{QLatin1String(SwitchDescriptor::kSortWeight), true}};
        auto objects = stack->viewContext()->fetch(request);
        EXPECT_TRUE(objects);
        std::vector<SwitchDescriptor> result;
        for (const auto& object : objects.value_or(std::vector<ManagedObjectPtr>{}))
            result.emplace_back(object);
        return result;
    }

    std::vector<Row> rows() {
        std::vector<Row> result;
        for (const SwitchDescriptor& d : descriptors())
            result.push_back(
                {d.switchClassName().value_or(""), d.switchName().value_or(""), d.enabled(), d.sortWeight()});
        return result;
    }

    SwitchDescriptor row(const QString& className) {
        for (const SwitchDescriptor& d : descriptors()) {
            if (d.switchClassName() == className)
                return d;
        }
        ADD_FAILURE() << "no row for " << className.toStdString();
        return descriptors().front();
    }

    // Choices read from a damaged store arrive after the load, from another thread.
    void waitForSalvage() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !stack->isSalvaging(); }, 20000)) << "the salvage never ended";
    }

    QString journalPath() const { return env.tempPath(QStringLiteral("data/.ZelVarnis.sqlite.pending")); }

    void rawSql(const QString& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    TestEnvironment env;
    Bundle bundle;
    SwitchRegistry registry;
    std::unique_ptr<DataStack> stack;
};

TEST_F(DataStackTest, EmptyStoreGetsOneRowPerEntryInCatalogueOrder) {
    DataStack& ds = start({kAlpha, kBeta, kMissing});
    EXPECT_EQ(rows(), (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0},
                                        {"BetaSwitch", "Keep Awake", false, 1},
                                        {kHostileName, "Lock Screen", true, 2}}));
    EXPECT_TRUE(ds.isFirstInitial);
    EXPECT_TRUE(ds.newSwitchNames.isEmpty());
    EXPECT_FALSE(ds.isNewSwitch(QStringLiteral("AlphaSwitch")));
    EXPECT_FALSE(ds.isNewSwitch(QString()));

    const SwitchDescriptor alpha = row(QStringLiteral("AlphaSwitch"));
    EXPECT_EQ(alpha.switchIdentifier(), QStringLiteral("AlphaSwitch"));
    EXPECT_EQ(alpha.onImageName(), QStringLiteral("AlphaSwitchOn"));
    EXPECT_EQ(alpha.offImageName(), QStringLiteral("AlphaSwitchOff"));
    EXPECT_FALSE(alpha.shortcutDict());
    EXPECT_FALSE(ds.viewContext()->hasChanges()) << "the merge was not saved";
}

TEST_F(DataStackTest, LaterStartAddsNewEntriesAndKeepsTheUsersChoices) {
    start({kAlpha, kBeta, kFickle});
    // The user hides Alpha, shows Beta and reorders.
    row(QStringLiteral("AlphaSwitch")).setEnabled(false);
    row(QStringLiteral("AlphaSwitch")).setSortWeight(2);
    row(QStringLiteral("BetaSwitch")).setEnabled(true);
    row(QStringLiteral("BetaSwitch")).setSortWeight(0);
    row(QStringLiteral("FickleSwitch")).setSortWeight(1);
    ASSERT_FALSE(stack->viewContext()->save());

    FickleSwitch::available = false;
    DataStack& ds = start({kAlpha, kBeta, kFickle, kGamma, kMissing});
    EXPECT_FALSE(ds.isFirstInitial);
    EXPECT_EQ(rows(), (std::vector<Row>{{"BetaSwitch", "Keep Awake", true, 0},
                                        {"FickleSwitch", "Hide Dock", false, 1},
                                        {"AlphaSwitch", "Dark Mode", false, 2},
                                        {"GammaSwitch", "Night Shift", true, 3},
                                        {kHostileName, "Lock Screen", true, 4}}));
    // A class that is not there still gets its row but is never offered as new.
    EXPECT_EQ(ds.newSwitchNames, QStringList{QStringLiteral("GammaSwitch")});
    EXPECT_TRUE(ds.isNewSwitch(QStringLiteral("GammaSwitch")));
    EXPECT_FALSE(ds.isNewSwitch(kHostileName));
}

TEST_F(DataStackTest, UnavailableClassGetsItsRowThenIsDisabledAtTheNextMerge) {
    FickleSwitch::available = false;
    start({kAlpha});
    DataStack& ds = start({kAlpha, kFickle});
    EXPECT_TRUE(row(QStringLiteral("FickleSwitch")).enabled()) << "a new row takes enableByDefault";
    EXPECT_TRUE(ds.newSwitchNames.isEmpty()) << "an unavailable class is never new";

    ds.loadSwitchDescriptors();
    EXPECT_FALSE(row(QStringLiteral("FickleSwitch")).enabled());
    EXPECT_TRUE(row(QStringLiteral("AlphaSwitch")).enabled());
}

TEST_F(DataStackTest, LanguageChangeRenamesAndAddsNothing) {
    start({kAlpha, kBeta});
    DataStack& ds = start({kAlpha, kBeta, kGamma});
    ASSERT_EQ(ds.newSwitchNames, QStringList{QStringLiteral("GammaSwitch")});

    env.localization().setCurrentLanguage(QStringLiteral("de"));
    env.scheduler().runPending();
    EXPECT_EQ(rows(), (std::vector<Row>{{"AlphaSwitch", "Dunkelmodus", true, 0},
                                        {"BetaSwitch", "Wach bleiben", false, 1},
                                        {"GammaSwitch", "Night Shift", true, 2}}));
    EXPECT_EQ(ds.newSwitchNames, QStringList{QStringLiteral("GammaSwitch")});
    EXPECT_FALSE(ds.isFirstInitial);
    EXPECT_FALSE(ds.viewContext()->hasChanges());
}

TEST_F(DataStackTest, MalformedCatalogueChangesNothing) {
    QVariantMap untyped = kGamma;
    untyped[QStringLiteral("enableByDefault")] = qint64(1);
    QVariantMap incomplete = kGamma;
    incomplete.remove(QStringLiteral("switchNameKey"));
    const std::vector<std::pair<const char*, std::optional<QVariant>>> cases = {
        {"missing file", std::nullopt},
        {"not an array", QVariant(kGamma)},
        {"integer for a Boolean", QVariant(QVariantList{kGamma, untyped})},
        {"missing key", QVariant(QVariantList{incomplete, kGamma})},
    };
    start({kAlpha});
    row(QStringLiteral("AlphaSwitch")).setSwitchName(QStringLiteral("kept"));
    ASSERT_FALSE(stack->viewContext()->save());

    for (const auto& [what, catalogue] : cases) {
        QFile::remove(cataloguePath());
        if (catalogue)
            writeCatalogue(*catalogue);
        LogCapture log;
        stack->loadSwitchDescriptors();
        EXPECT_EQ(rows(), (std::vector<Row>{{"AlphaSwitch", "kept", true, 0}})) << what;
        EXPECT_TRUE(log.contains(QStringLiteral("switch catalogue"))) << what;
    }
    // Bytes that are no property list at all.
    QFile file(cataloguePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><array><dict><key>");
    file.close();
    stack->loadSwitchDescriptors();
    EXPECT_EQ(rows(), (std::vector<Row>{{"AlphaSwitch", "kept", true, 0}}));
}

TEST_F(DataStackTest, DuplicatedClassNamesUpdateOneRow) {
    QVariantMap again = entry(QStringLiteral("AlphaSwitch"), QStringLiteral("keep-awake"), false);
    start({kAlpha, again, kBeta});
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"AlphaSwitch", "Keep Awake", true, 0}, {"BetaSwitch", "Keep Awake", false, 2}}));

    start({kAlpha, again, kBeta, kGamma, kGamma});
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(stack->newSwitchNames, QStringList{QStringLiteral("GammaSwitch")});
}

TEST_F(DataStackTest, StoreLoadFailureReachesTheCompletionAndNoMergeRuns) {
    writeCatalogue(QVariantList{kAlpha});
    // A folder that cannot be made.
    std::optional<QString> error;
    int calls = 0;
    DataStack blocked(registry, env.tempPath(QStringLiteral("data/ZelVarnis.sqlite/ZelVarnis.sqlite")));
    QDir().mkpath(env.tempPath(QStringLiteral("data")));
    ASSERT_TRUE(QFile(storePath()).open(QIODevice::WriteOnly));
    blocked.loadPersistentStores([&](const std::optional<QString>& e) {
        error = e;
        ++calls;
    });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("cannot create the folder"))) << error->toStdString();
    EXPECT_TRUE(error->contains(QStringLiteral("not saved"))) << error->toStdString();
    EXPECT_FALSE(blocked.storeIsAvailable());

    // A language change while the catalogue stands in for the store renames
    // and does no harm.
    env.localization().setCurrentLanguage(QStringLiteral("de"));
    EXPECT_FALSE(blocked.storeIsAvailable());
    ASSERT_TRUE(blocked.viewContext());
    EXPECT_EQ(blocked.viewContext()->count(SwitchDescriptor::fetchRequest()), 1);
}

// Without its store the application used to have no switches and no icon for
// the whole session. The catalogue now stands in, unsaved, and the store is
// tried again (every 30 s, and when the panel opens) and taken up once it opens.
TEST_F(DataStackTest, WithoutItsStoreTheCatalogueStandsInUntilTheStoreOpens) {
    for (const bool byPanel : {false, true}) {
        SCOPED_TRACE(byPanel ? "tried again when the panel opens" : "tried again by the timer");
        QDir(env.tempPath(QStringLiteral("data"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(storePath())); // a folder where the store should be
        writeCatalogue(QVariantList{kAlpha, kBeta});
        stack = std::make_unique<DataStack>(registry, storePath());
        std::optional<QString> error;
        stack->loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->contains(storePath())) << error->toStdString();
        EXPECT_TRUE(error->contains(QStringLiteral("not saved"))) << error->toStdString();
        EXPECT_FALSE(stack->storeIsAvailable());
        ASSERT_TRUE(stack->viewContext());
        EXPECT_EQ(rows(),
                  (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0}, {"BetaSwitch", "Keep Awake", false, 1}}));

        int panelRebuilds = 0;
        Cancellable observation = env.env().notifications->addObserver(
            QLatin1String(DataStack::kSwitchItemChangedNotification), [&](const Notification&) { ++panelRebuilds; });
        env.time().advance(DataStack::kStoreRetryInterval);
        EXPECT_FALSE(stack->storeIsAvailable()) << "the folder is still there";
        ASSERT_TRUE(QDir(storePath()).removeRecursively());
        if (byPanel)
            env.env().notifications->post(QLatin1String(DataStack::kSwitchPanelWillOpenNotification));
        else
            env.time().advance(DataStack::kStoreRetryInterval);
        EXPECT_TRUE(stack->storeIsAvailable());
        EXPECT_EQ(panelRebuilds, 1);
        EXPECT_TRUE(QFileInfo(storePath()).isFile());
        EXPECT_EQ(rows(),
                  (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0}, {"BetaSwitch", "Keep Awake", false, 1}}));
        row(QStringLiteral("BetaSwitch")).setEnabled(true);
        ASSERT_FALSE(stack->viewContext()->save());
        stack.reset();
        start({kAlpha, kBeta});
        EXPECT_TRUE(row(QStringLiteral("BetaSwitch")).enabled()) << "the store taken up is the one saved to";
    }
}

// A holder that keeps even readers out beyond the start's retries: the
// catalogue stands in, and the store is taken up once the holder lets go.
TEST_F(DataStackTest, AStoreHeldBeyondTheStartsRetriesIsTakenUpLater) {
    writeCatalogue(QVariantList{kAlpha});
    sqlite3* other = nullptr;
    ASSERT_NO_FATAL_FAILURE(holdStoreAgainstReaders(&other));
    stack = std::make_unique<DataStack>(registry, storePath());
    std::optional<std::optional<QString>> completed;
    stack->loadPersistentStores([&](const std::optional<QString>& e) { completed = e; });
    env.time().advance(std::chrono::seconds(11));
    ASSERT_TRUE(completed);
    ASSERT_TRUE(*completed);
    EXPECT_TRUE((*completed)->contains(QStringLiteral("not saved"))) << (*completed)->toStdString();
    EXPECT_FALSE(stack->storeIsAvailable());
    EXPECT_EQ(rows(), (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0}}));
    sqlite3_close(other);
    env.time().advance(DataStack::kStoreRetryInterval);
    EXPECT_TRUE(stack->storeIsAvailable());
    EXPECT_EQ(rows(), (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0}}));
}

// A quit right after a change waits for its save, still under way: the next
// start has the change, and no journal was needed for it.
TEST_F(DataStackTest, AQuitWaitsForTheSaveUnderWay) {
    start({kAlpha, kBeta});
    row(QStringLiteral("AlphaSwitch")).setEnabled(false);
    ASSERT_FALSE(stack->viewContext()->save());
    ASSERT_TRUE(stack->viewContext()->hasPendingSave());
    stack.reset();
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
    start({kAlpha, kBeta});
    EXPECT_FALSE(row(QStringLiteral("AlphaSwitch")).enabled());
}

// A Customize change while another program holds the store used to be lost
// at quit. What the store cannot take then waits in a journal beside it.
TEST_F(DataStackTest, ChoicesTheHeldStoreCouldNotTakeAtQuitAreTakenUpAtTheNextStart) {
    start({kAlpha, kBeta, kGamma});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &other), SQLITE_OK);
    // The other program waits its turn if the store is still writing what it loaded.
    sqlite3_busy_timeout(other, 10'000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QVariantMap shortcut{{QStringLiteral("keyCode"), 12}, {QStringLiteral("modifierFlags"), 1048576}};
    row(QStringLiteral("AlphaSwitch")).setEnabled(false);
    row(QStringLiteral("BetaSwitch")).setSortWeight(9);
    row(QStringLiteral("GammaSwitch")).setShortcut(shortcut);
    ASSERT_FALSE(stack->viewContext()->save());
    ASSERT_TRUE(stack->viewContext()->hasPendingSave());
    stack.reset(); // quit, with the store still held
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(QFileInfo::exists(journalPath()));

    start({kAlpha, kBeta, kGamma});
    EXPECT_EQ(rows(), (std::vector<Row>{{"AlphaSwitch", "Dark Mode", false, 0},
                                        {"GammaSwitch", "Night Shift", true, 2},
                                        {"BetaSwitch", "Keep Awake", false, 9}}));
    EXPECT_EQ(row(QStringLiteral("GammaSwitch")).shortcutDict(), shortcut);
    EXPECT_FALSE(QFileInfo::exists(journalPath())) << "the store holds the choices now";
    stack.reset();
    start({kAlpha, kBeta, kGamma});
    EXPECT_EQ(row(QStringLiteral("BetaSwitch")).sortWeight(), 9);
}

// Anything that writes the data folder can leave a journal there: it is read
// without following a link, bounded, and only names switches this program has.
TEST_F(DataStackTest, AHostileJournalChangesNothing) {
    const QString elsewhere = env.tempPath(QStringLiteral("elsewhere.plist"));
    const QVariantMap valid{
        {QStringLiteral("switches"),
         QVariantMap{{QStringLiteral("AlphaSwitch"), QVariantMap{{QStringLiteral("enabled"), false}}}}}};
    ASSERT_TRUE(plist::writeFile(elsewhere, valid));
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases{
        {"a link", [&] { ASSERT_TRUE(QFile::link(elsewhere, journalPath())); }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(journalPath())); }},
        {"huge",
         [&] {
             QVariantMap huge = valid;
             huge.insert(QStringLiteral("padding"), QString(300 * 1024, QLatin1Char('p')));
             ASSERT_TRUE(plist::writeFile(journalPath(), huge));
         }},
        {"not a property list",
         [&] {
             QFile file(journalPath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("AlphaSwitch enabled=0");
         }},
        {"unknown names and wrong types",
         [&] {
             ASSERT_TRUE(plist::writeFile(
                 journalPath(),
                 QVariantMap{{QStringLiteral("switches"),
                              QVariantMap{{kHostileName, QVariantMap{{QStringLiteral("enabled"), false}}},
                                          {QStringLiteral("AlphaSwitch"),
                                           QVariantMap{{QStringLiteral("enabled"), QStringLiteral("no")},
                                                       {QStringLiteral("sortWeight"), QStringLiteral("7")},
                                                       {QStringLiteral("shortcutDict"), 3}}}}}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stack.reset();
        QDir(env.tempPath(QStringLiteral("data"))).removeRecursively();
        QDir().mkpath(env.tempPath(QStringLiteral("data")));
        c.make();
        start({kAlpha, kBeta, kMissing});
        EXPECT_EQ(row(QStringLiteral("AlphaSwitch")).enabled(), true);
        EXPECT_EQ(row(QStringLiteral("AlphaSwitch")).sortWeight(), 0);
        EXPECT_FALSE(row(QStringLiteral("AlphaSwitch")).shortcutDict());
        EXPECT_EQ(rows().size(), 3u);
    }
    EXPECT_TRUE(QFileInfo::exists(elsewhere)) << "the link's target is not the program's to remove";
}

// An empty store file lost everything it held: SQLite took it for a new
// store and the user heard nothing. It is told as a damaged one is.
TEST_F(DataStackTest, AnEmptyStoreIsKeptAsideAndTold) {
    QDir().mkpath(env.tempPath(QStringLiteral("data")));
    ASSERT_TRUE(QFile(storePath()).open(QIODevice::WriteOnly));
    start({kAlpha, kBeta});
    waitForSalvage();
    ASSERT_TRUE(stack->damagedStoreKeptAt());
    EXPECT_TRUE(QFileInfo::exists(*stack->damagedStoreKeptAt()));
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0}, {"BetaSwitch", "Keep Awake", false, 1}}));
}

// A store its user may not read (mode 000) used to be taken for a damaged
// one: renamed aside and replaced by the defaults. It is not damaged: it stays
// where it is, untouched, the error says what is wrong and how to put it
// right, and the catalogue's defaults stand in, in memory.
TEST_F(DataStackTest, AStoreTheUserMayNotReadIsLeftAsItIsAndTheErrorSaysWhy) {
    start({kAlpha, kBeta});
    row(QStringLiteral("BetaSwitch")).setEnabled(true);
    ASSERT_FALSE(stack->viewContext()->save());
    stack.reset();
    ASSERT_TRUE(test::handToUnprivileged(env.tempPath(QString()), storePath()));
    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    ASSERT_TRUE(QFile::setPermissions(storePath(), QFileDevice::Permissions()));
    const QString failures = test::inForkedChild([&]() -> QString {
        if (const QString problem = test::becomeUnprivileged(); !problem.isEmpty())
            return QStringLiteral("cannot drop privileges: ") + problem;
        DataStack refused(registry, storePath());
        std::optional<QString> error;
        int calls = 0;
        refused.loadPersistentStores([&](const std::optional<QString>& e) {
            error = e;
            ++calls;
        });
        QStringList wrong;
        if (calls != 1 || !error)
            wrong << QStringLiteral("no error reached the completion");
        else if (!error->contains(QStringLiteral("permission denied")) ||
                 !error->contains(QStringLiteral("mode 000")) || !error->contains(QStringLiteral("chmod")) ||
                 !error->contains(storePath()))
            wrong << QStringLiteral("the error does not say what is wrong and how to fix it: ") + *error;
        if (refused.storeIsAvailable() || refused.damagedStoreKeptAt() || refused.isSalvaging())
            wrong << QStringLiteral("taken for a store, or for a damaged one");
        if (!refused.viewContext() || refused.viewContext()->count(SwitchDescriptor::fetchRequest()) != 2)
            wrong << QStringLiteral("the catalogue does not stand in");
        // Tried again later, it is still left alone.
        env.time().advance(DataStack::kStoreRetryInterval);
        if (refused.storeIsAvailable())
            wrong << QStringLiteral("a retry took it up");
        return wrong.join(QStringLiteral("; "));
    });
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures);
    ASSERT_TRUE(QFile::setPermissions(storePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "the file was written";
    EXPECT_EQ(QDir(env.tempPath(QStringLiteral("data"))).entryList({QStringLiteral("*.corrupt*")}, QDir::Files),
              QStringList());
    // Once it can be read again, it holds the user's choices.
    start({kAlpha, kBeta});
    EXPECT_TRUE(row(QStringLiteral("BetaSwitch")).enabled());
}

// Another program holding the store at start used to leave the panel saying
// "No Switches Yet" until it let go. The catalogue's switches show meanwhile,
// and the user's own once the store answers.
TEST_F(DataStackTest, AStoreHeldAtStartShowsTheCataloguesSwitchesUntilItAnswers) {
    start({kAlpha, kBeta});
    row(QStringLiteral("AlphaSwitch")).setEnabled(false);
    ASSERT_FALSE(stack->viewContext()->save());
    stack.reset();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
              SQLITE_OK);

    stack = std::make_unique<DataStack>(registry, storePath());
    std::optional<std::optional<QString>> completed;
    stack->loadPersistentStores([&](const std::optional<QString>& e) { completed = e; });
    EXPECT_FALSE(completed) << "the store answered while held";
    EXPECT_FALSE(stack->storeIsAvailable());
    ASSERT_TRUE(stack->viewContext()) << "nothing to show meanwhile";
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0}, {"BetaSwitch", "Keep Awake", false, 1}}));
    // A change made meanwhile is kept when the store answers.
    const QVariantMap shortcut{{QStringLiteral("keyCode"), 12}, {QStringLiteral("modifierFlags"), 1048576}};
    row(QStringLiteral("BetaSwitch")).setShortcut(shortcut);
    ASSERT_FALSE(stack->viewContext()->save());

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    env.time().advance(std::chrono::seconds(1));
    ASSERT_TRUE(completed);
    EXPECT_FALSE(*completed);
    EXPECT_TRUE(stack->storeIsAvailable());
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"AlphaSwitch", "Dark Mode", false, 0}, {"BetaSwitch", "Keep Awake", false, 1}}));
    EXPECT_EQ(row(QStringLiteral("BetaSwitch")).shortcutDict(), shortcut);
    stack.reset();
    start({kAlpha, kBeta});
    EXPECT_EQ(row(QStringLiteral("BetaSwitch")).shortcutDict(), shortcut) << "not saved to the store";
}

// A store that opens but whose rows cannot be read (here a value larger than
// any store of ours holds) used to leave the merge skipping every entry and
// the panel saying "No Switches Yet". It is the store failing, told as such.
TEST_F(DataStackTest, RowsThatCannotBeReadAreTheStoreFailingNotAnEmptyPanel) {
    start({kAlpha, kBeta});
    stack.reset();
    rawSql(QStringLiteral("UPDATE SwitchDescriptor SET switchName = printf('%.*c', 17000000, 'x') "
                          "WHERE switchClassName = 'BetaSwitch'"));
    stack = std::make_unique<DataStack>(registry, storePath());
    std::optional<QString> error;
    stack->loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(storePath())) << error->toStdString();
    EXPECT_TRUE(error->contains(QStringLiteral("too big"))) << error->toStdString();
    EXPECT_TRUE(error->contains(QStringLiteral("not saved"))) << error->toStdString();
    EXPECT_FALSE(stack->storeIsAvailable());
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0}, {"BetaSwitch", "Keep Awake", false, 1}}));
    EXPECT_FALSE(stack->damagedStoreKeptAt());
}

// A full disk used to leave a Customize save error in the log only, and the
// change to a quit that could not keep it either. It is told once, tried
// again while the application runs and written once there is space; a quit
// on a disk still full says in the log which choices are lost.
TEST_F(DataStackTest, ASaveOnAFullDiskIsToldOnceRetriedUntilThereIsSpaceAndALossAtQuitIsLogged) {
    const QString folder = env.tempPath(QStringLiteral("data"));
    QDir().mkpath(folder);
    writeCatalogue(QVariantList{kAlpha, kBeta});
    const QString failures = test::inForkedChild([&]() -> QString {
        if (const QString problem = test::privateMountNamespace(); !problem.isEmpty())
            return QStringLiteral("SKIP ") + problem;
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=512k") != 0)
            return QStringLiteral("SKIP cannot mount here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        QStringList reasons;
        Cancellable observation = env.env().notifications->addObserver(
            QLatin1String(DataStack::kSwitchStoreNotSavedNotification), [&](const Notification& n) {
                reasons << n.userInfo.value(QStringLiteral("folder")).toString() + QStringLiteral(": ") +
                               n.userInfo.value(QStringLiteral("reason")).toString();
            });
        auto full = std::make_unique<DataStack>(registry, storePath());
        std::optional<QString> error = QStringLiteral("not loaded");
        full->loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
        if (error)
            return QStringLiteral("the store did not load: ") + *error;
        // The merge's own save is done before the disk fills.
        env.scheduler().runPending();
        const QString fillerPath = folder + QStringLiteral("/filler");
        const auto fill = [&] {
            QFile filler(fillerPath);
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
                return false;
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            return true;
        };
        const auto storedCount = [&](const char* sql) {
            sqlite3* db = nullptr;
            sqlite3_stmt* query = nullptr;
            qint64 count = -1;
            if (sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
                count = sqlite3_column_int64(query, 0);
            sqlite3_finalize(query);
            sqlite3_close(db);
            return count;
        };
        const char* const moved = "SELECT count(*) FROM SwitchDescriptor WHERE sortWeight >= 1000";
        if (!fill())
            return QStringLiteral("no filler");
        ObjectContext& context = *full->viewContext();
        const auto rows = context.fetch(SwitchDescriptor::fetchRequest()).value_or(std::vector<ManagedObjectPtr>{});
        for (const ManagedObjectPtr& object : rows)
            SwitchDescriptor(object).setSortWeight(1000 + SwitchDescriptor(object).sortWeight());
        if (const auto refused = context.save())
            return QStringLiteral("the save was refused before it was tried: ") + *refused;
        env.scheduler().runPending();
        if (reasons.isEmpty())
            return QStringLiteral("the save on a full disk reported success");
        if (reasons.size() != 1 || !reasons[0].startsWith(folder + QStringLiteral(": ")))
            return QStringLiteral("told: [%1]").arg(reasons.join(QStringLiteral(" | ")));
        // Many retries, at most 2 s apart, none told again.
        env.time().advance(std::chrono::seconds(20));
        QStringList failed;
        if (reasons.size() != 1)
            failed << QStringLiteral("told again: [%1]").arg(reasons.join(QStringLiteral(" | ")));
        if (!context.hasPendingSave() || storedCount(moved) != 0)
            failed << QStringLiteral("not waiting in memory");
        QFile::remove(fillerPath);
        env.time().advance(std::chrono::seconds(3));
        if (context.hasPendingSave() || context.hasChanges() || storedCount(moved) != 2)
            failed << QStringLiteral("not written once there was space");

        // Full again, and a quit before there is space: the loss is said.
        if (!fill())
            return QStringLiteral("no filler");
        for (const ManagedObjectPtr& object : rows)
            if (SwitchDescriptor(object).switchClassName() == QStringLiteral("AlphaSwitch"))
                SwitchDescriptor(object).setEnabled(false);
        (void)context.save();
        env.time().advance(std::chrono::seconds(5));
        LogCapture log;
        full.reset();
        if (!log.contains(QStringLiteral("are lost")) ||
            !log.contains(QStringLiteral("AlphaSwitch (hidden, place 1000")))
            failed << QStringLiteral("the loss at quit was not logged with what was lost");
        return failed.join(QStringLiteral("; "));
    });
    if (failures.startsWith(QStringLiteral("SKIP ")))
        GTEST_SKIP() << qPrintable(failures.mid(5));
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures);
}

// A damaged store used to leave the panel without rows until the user found
// and deleted the file. Now it is kept aside and made anew, keeping the
// choices that could still be read.
TEST_F(DataStackTest, ADamagedStoreIsKeptAsideAndMadeAnewWithTheChoicesStillReadable) {
    start({kAlpha, kBeta, kGamma});
    row(QStringLiteral("AlphaSwitch")).setEnabled(false);
    row(QStringLiteral("BetaSwitch")).setEnabled(true);
    row(QStringLiteral("BetaSwitch")).setSortWeight(9);
    const QVariantMap shortcut{{QStringLiteral("keyCode"), 12}, {QStringLiteral("modifierFlags"), 1048576}};
    row(QStringLiteral("GammaSwitch")).setShortcut(shortcut);
    ASSERT_FALSE(stack->viewContext()->save());
    stack.reset();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES "
                           "('table', 'junk', 'junk', 0, 'CREATE TABLE junk(')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    start({kAlpha, kBeta, kGamma});
    // The catalogue's switches come first: reading the damaged file never
    // holds the start up.
    EXPECT_TRUE(stack->isSalvaging());
    EXPECT_EQ(rows(), (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0},
                                        {"BetaSwitch", "Keep Awake", false, 1},
                                        {"GammaSwitch", "Night Shift", true, 2}}));
    waitForSalvage();
    ASSERT_TRUE(stack->damagedStoreKeptAt());
    EXPECT_EQ(*stack->damagedStoreKeptAt(), storePath() + QStringLiteral(".corrupt"));
    EXPECT_TRUE(QFile::exists(storePath() + QStringLiteral(".corrupt")));
    EXPECT_EQ(rows(), (std::vector<Row>{{"AlphaSwitch", "Dark Mode", false, 0},
                                        {"GammaSwitch", "Night Shift", true, 2},
                                        {"BetaSwitch", "Keep Awake", true, 9}}));
    EXPECT_EQ(row(QStringLiteral("GammaSwitch")).shortcutDict(), shortcut);
    EXPECT_FALSE(stack->isFirstInitial);
    EXPECT_TRUE(stack->newSwitchNames.isEmpty());

    // What was made anew is sound, and the next start says nothing more.
    start({kAlpha, kBeta, kGamma});
    EXPECT_FALSE(stack->damagedStoreKeptAt());
    EXPECT_EQ(row(QStringLiteral("BetaSwitch")).sortWeight(), 9);
}

// Enough switches for the rows to fill several pages, each with a choice of
// the user's: a different order, every other one turned off, some shortcuts.
class DamagedStoreSalvage : public DataStackTest {
protected:
    static constexpr int kSwitches = 400;
    static QString name(int i) { return QStringLiteral("Switch%1").arg(i, 3, 10, QLatin1Char('0')); }
    static qint64 usersWeight(int i) { return 5000 - i; }

    QVariantList catalogue() const {
        QVariantList list;
        for (int i = 0; i < kSwitches; ++i)
            list << entry(name(i), QStringLiteral("dark-mode"), true);
        return list;
    }

    void storeTheUsersChoices() {
        for (int i = 0; i < kSwitches; ++i)
            registry.registerClass<AlphaSwitch>(name(i));
        start(catalogue());
        for (auto [i, d] : rowsByNumber()) {
            d.setSortWeight(usersWeight(i));
            d.setEnabled(i % 2 == 0);
            // Shortcuts make rows longer: the pages split, and rows move to later pages.
            if (i % 4 == 0)
                d.setShortcut(QVariantMap{{QStringLiteral("keyCode"), i}, {QStringLiteral("modifierFlags"), 1048576}});
        }
        ASSERT_FALSE(stack->viewContext()->save());
        stack.reset();
        ASSERT_FALSE(QFileInfo::exists(storePath() + QStringLiteral("-wal"))) << "the store was not closed";
    }

    // How many rows carry the user's choices after the next start; fails for a
    // row that carries anything else than the user's or the catalogue's.
    int restoredChoices() {
        start(catalogue());
        waitForSalvage();
        EXPECT_TRUE(stack->damagedStoreKeptAt());
        int restored = 0;
        const auto rows = rowsByNumber();
        EXPECT_EQ(rows.size(), std::size_t(kSwitches));
        for (const auto& [i, d] : rows) {
            if (d.sortWeight() == usersWeight(i)) {
                ++restored;
                EXPECT_EQ(d.enabled(), i % 2 == 0) << name(i).toStdString();
            } else {
                EXPECT_EQ(d.sortWeight(), i) << name(i).toStdString();
                EXPECT_TRUE(d.enabled()) << name(i).toStdString();
            }
        }
        return restored;
    }

    std::map<int, SwitchDescriptor> rowsByNumber() {
        std::map<int, SwitchDescriptor> rows;
        for (const SwitchDescriptor& d : descriptors())
            rows.emplace(d.switchClassName().value_or(QString()).mid(6).toInt(), d);
        return rows;
    }

    // The rows SQLite itself places on table leaf pages that lie wholly below the offset.
    int rowsOnLeavesBelow(qint64 offset) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* query = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT pageno, ncell, (SELECT page_size FROM pragma_page_size) FROM dbstat "
                                     "WHERE name = 'SwitchDescriptor' AND pagetype = 'leaf'",
                                     -1, &query, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        int count = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            if (sqlite3_column_int64(query, 0) * sqlite3_column_int64(query, 2) <= offset)
                count += sqlite3_column_int(query, 1);
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
        return count;
    }

    qint64 rootPage() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                           "WHERE name = 'SwitchDescriptor'",
                           -1, &query, nullptr);
        qint64 offset = -1;
        if (sqlite3_step(query) == SQLITE_ROW)
            offset = (sqlite3_column_int64(query, 0) - 1) * sqlite3_column_int64(query, 1);
        sqlite3_finalize(query);
        sqlite3_close(db);
        return offset;
    }
};

// Salvage used to give back only part of the switches that were on and none
// of the order: the rows SQLite could not reach through a damaged page were
// lost though they were whole in the file.
TEST_F(DamagedStoreSalvage, FlippedBytesOnTheWayToTheRowsLoseNoRow) {
    storeTheUsersChoices();
    const qint64 root = rootPage();
    ASSERT_GT(root, 0);
    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(root));
    QByteArray header = file.read(16);
    ASSERT_EQ(header.at(0), 0x05) << "the rows do not fill several pages";
    for (char& byte : header)
        byte = static_cast<char>(~byte);
    ASSERT_TRUE(file.seek(root));
    ASSERT_EQ(file.write(header), header.size());
    file.close();
    EXPECT_EQ(restoredChoices(), kSwitches);
}

TEST_F(DamagedStoreSalvage, AFileCutInHalfGivesBackEveryRowItStillHolds) {
    storeTheUsersChoices();
    const qint64 half = QFileInfo(storePath()).size() / 2;
    const int held = rowsOnLeavesBelow(half);
    ASSERT_GT(held, 0);
    ASSERT_LT(held, kSwitches) << "the cut takes no rows";
    ASSERT_TRUE(QFile::resize(storePath(), half));
    EXPECT_EQ(restoredChoices(), held);
}

TEST_F(DataStackTest, AFileThatIsNoStoreIsKeptAsideAndTheCatalogueFillsANewOne) {
    QDir().mkpath(env.tempPath(QStringLiteral("data")));
    QFile junk(storePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(2048, 'j'));
    junk.close();
    start({kAlpha, kBeta});
    waitForSalvage();
    EXPECT_TRUE(stack->damagedStoreKeptAt());
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0}, {"BetaSwitch", "Keep Awake", false, 1}}));
    QFile kept(storePath() + QStringLiteral(".corrupt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(2048, 'j'));
}

// Another program holding the store at start (an old-format file it is
// writing) delays the load; it never holds the main thread up.
TEST_F(DataStackTest, AStoreHeldAtStartIsTriedAgainWithoutWaiting) {
    writeCatalogue(QVariantList{kAlpha});
    sqlite3* other = nullptr;
    ASSERT_NO_FATAL_FAILURE(holdStoreAgainstReaders(&other));
    DataStack ds(registry, storePath());
    std::optional<std::optional<QString>> completed;
    ds.loadPersistentStores([&](const std::optional<QString>& e) { completed = e; });
    EXPECT_FALSE(completed) << "answered before the store was free";
    env.time().advance(std::chrono::seconds(2));
    EXPECT_FALSE(completed);
    sqlite3_close(other);
    env.time().advance(std::chrono::seconds(1));
    ASSERT_TRUE(completed);
    EXPECT_FALSE(*completed);
    ASSERT_TRUE(ds.viewContext());
    EXPECT_EQ(ds.viewContext()->count(SwitchDescriptor::fetchRequest()), 1);
}

TEST_F(DataStackTest, FailingFetchSkipsTheEntryInsteadOfAddingASecondRow) {
    start({kAlpha});
    writeCatalogue(QVariantList{kAlpha, kBeta});
    rawSql(QStringLiteral("DROP TABLE SwitchDescriptor"));
    LogCapture log;
    stack->loadSwitchDescriptors();
    EXPECT_FALSE(stack->viewContext()->hasChanges()) << "a row was made without knowing it was missing";
    EXPECT_TRUE(stack->newSwitchNames.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("fetching AlphaSwitch failed, entry skipped")));
    EXPECT_TRUE(log.contains(QStringLiteral("fetching BetaSwitch failed, entry skipped")));
    EXPECT_TRUE(log.contains(QStringLiteral("counting the switch rows failed")));
}

TEST_F(DataStackTest, FailingSaveIsLoggedAndKeepsTheMergeInTheContext) {
    start({kAlpha});
    rawSql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON SwitchDescriptor "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    LogCapture log;
    env.localization().setCurrentLanguage(QStringLiteral("de"));
    env.scheduler().runPending();
    EXPECT_TRUE(log.contains(QStringLiteral("failed: refused")));
    EXPECT_TRUE(stack->viewContext()->hasChanges());
    EXPECT_EQ(row(QStringLiteral("AlphaSwitch")).switchName(), QStringLiteral("Dunkelmodus"));
}

TEST_F(DataStackTest, ShortcutIsStoredExactlyAndRemovedByNone) {
    start({kAlpha});
    const QVariantMap shortcut{{QStringLiteral("keyCode"), 49},
                               {QStringLiteral("modifierFlags"), 1179648},
                               {QStringLiteral("characters"), QStringLiteral(" ")},
                               {QStringLiteral("charactersIgnoringModifiers"), QStringLiteral(" ")}};
    row(QStringLiteral("AlphaSwitch")).setShortcut(shortcut);
    ASSERT_FALSE(stack->viewContext()->save());

    start({kAlpha});
    SwitchDescriptor alpha = row(QStringLiteral("AlphaSwitch"));
    ASSERT_TRUE(alpha.shortcutDict());
    EXPECT_EQ(*alpha.shortcutDict(), shortcut);
    EXPECT_EQ(alpha.shortcutDict()->value(QStringLiteral("keyCode")).toLongLong(), 49);

    alpha.setShortcut(std::nullopt);
    EXPECT_FALSE(alpha.shortcutDict());
    ASSERT_FALSE(stack->viewContext()->save());
    start({kAlpha});
    EXPECT_FALSE(row(QStringLiteral("AlphaSwitch")).shortcutDict());
}

TEST_F(DataStackTest, SharedStackUsesTheEnvironmentAndTheBundledCatalogue) {
    env.env().bundle = &env.bundle();
    DataStack::resetShared();
    DataStack& ds = DataStack::shared();
    EXPECT_EQ(&ds, &DataStack::shared());
    ds.loadPersistentStores([](const std::optional<QString>& error) { EXPECT_FALSE(error); });
    EXPECT_TRUE(QFile::exists(QDir(env.env().dataDirectory).filePath(QStringLiteral("ZelVarnis.sqlite"))));
    auto all = ds.viewContext()->fetch(SwitchDescriptor::fetchRequest());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 24u);
    for (const auto& object : *all)
        EXPECT_FALSE(SwitchDescriptor(object).switchName().value_or("").isEmpty());
    DataStack::resetShared();
}

} // namespace
} // namespace zv::test
