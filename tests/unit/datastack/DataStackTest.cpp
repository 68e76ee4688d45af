#include "Zel_Varnis/core/DataStack.h"

#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/ObjectContext.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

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

    // A start of the application: a fresh data stack on the store file.
    DataStack& start(const QVariantList& catalogue) {
        writeCatalogue(catalogue);
        stack = std::make_unique<DataStack>(registry, storePath());
        std::optional<QString> error = QStringLiteral("completion not called");
        stack->loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
        EXPECT_FALSE(error) << error->toStdString();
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
    EXPECT_EQ(blocked.viewContext(), nullptr);

    // A language change before any store is there merges nothing and does no harm.
    env.localization().setCurrentLanguage(QStringLiteral("de"));
    EXPECT_EQ(blocked.viewContext(), nullptr);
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

TEST_F(DataStackTest, AFileThatIsNoStoreIsKeptAsideAndTheCatalogueFillsANewOne) {
    QDir().mkpath(env.tempPath(QStringLiteral("data")));
    QFile junk(storePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(2048, 'j'));
    junk.close();
    start({kAlpha, kBeta});
    EXPECT_TRUE(stack->damagedStoreKeptAt());
    EXPECT_EQ(rows(), (std::vector<Row>{{"AlphaSwitch", "Dark Mode", true, 0}, {"BetaSwitch", "Keep Awake", false, 1}}));
    QFile kept(storePath() + QStringLiteral(".corrupt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(2048, 'j'));
}

// Another program holding the store at start (an old-format file it is
// writing) delays the load; it never holds the main thread up.
TEST_F(DataStackTest, AStoreHeldAtStartIsTriedAgainWithoutWaiting) {
    writeCatalogue(QVariantList{kAlpha});
    QDir().mkpath(env.tempPath(QStringLiteral("data")));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; CREATE TABLE theirs (x)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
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
    EXPECT_TRUE(log.contains(QStringLiteral("saving the merged catalogue failed")));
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
