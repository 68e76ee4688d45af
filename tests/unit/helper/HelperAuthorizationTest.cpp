/*
 * Tests how HelperAuthorization writes authorization rights into an AuthorizationDatabase kept as
 * a property-list file in a temporary directory. The fixture reads and writes that file directly,
 * so a test can seed stale entries before registerRights and inspect what was written afterwards.
 * The cases cover a first write, which entries get rewritten, the ruleNeedsUpdate decision table,
 * and a database whose file cannot be written.
 */
#include "Zel_Varnis/core/helper/HelperAuthorization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;

namespace {

const QString kPrefix = QStringLiteral("studio.mornvale.ZelVarnis.PrivilegedHelper.");

class HelperAuthorizationTest : public ::testing::Test {
protected:
    // Reads the whole database file as a map. A missing or unreadable file gives an invalid
    // QVariant whose toMap is empty, so lookups then find nothing.
    QVariantMap stored() const {
        return plist::readFile(dir.filePath(QLatin1String(AuthorizationDatabase::kFileName)))
            .value_or(QVariant())
            .toMap();
    }
    void store(const QVariantMap& rights) {
        ASSERT_TRUE(plist::writeFile(dir.filePath(QLatin1String(AuthorizationDatabase::kFileName)), rights));
    }
    QTemporaryDir dir;
    // Declared after dir because members are built in declaration order, so dir.path() already
    // names the created temporary directory.
    AuthorizationDatabase database{dir.path()};
};

TEST_F(HelperAuthorizationTest, FirstStartWritesARightForEachPowerCommand) {
    HelperAuthorization::registerRights(database);
    const QVariantMap rights = stored();
    const QStringList names{
        kPrefix + "disableSleepWhenClosingLidWithCompletion", kPrefix + "enableSleepWhenClosingLidWithCompletion",
        kPrefix + "disableLowPowerModeWithCompletion", kPrefix + "enableLowPowerModeWithCompletion"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QVariantMap right = rights.value(name).toMap();
        EXPECT_EQ(right.value("class"), QVariant(QStringLiteral("user")));
        EXPECT_EQ(right.value("group"), QVariant(QStringLiteral("admin")));
        EXPECT_EQ(right.value("version"), QVariant(qint64(1)));
        EXPECT_EQ(right.value("description"),
                  QVariant(QStringLiteral("Zel Varnis PrivilegedHelper wants to run the command /usr/bin/pmset")));
    }
    // Exactly four entries, one per power command. The version command gets none.
    EXPECT_EQ(rights.size(), 4);
    EXPECT_FALSE(rights.contains(kPrefix + "getVersionWithCompletion"));
}

TEST_F(HelperAuthorizationTest, CurrentRightsAreLeftAloneAndOthersRewritten) {
    QVariantMap rights;
    const auto& table = HelperAuthorization::commandRights();
    // Entry i is stored under table[i].name, so the table must hold at least four rights. Only the
    // first matches the current right, which has integer version 1. The others have a text
    // version, a newer version, and a rule reference where the right has its own rule.
    const QVariant stale[] = {QVariantMap{{"version", qint64(1)}, {"description", "kept"}},
                              QVariantMap{{"version", "1"}, {"description", "kept"}},
                              QVariantMap{{"version", qint64(2)}, {"description", "kept"}},
                              QVariantMap{{"rule", QVariantList{"authenticate-admin"}}, {"description", "kept"}}};
    for (std::size_t i = 0; i < table.size(); ++i)
        rights.insert(table[i].name, stale[i]);
    store(rights);
    HelperAuthorization::registerRights(database);
    const QVariantMap after = stored();
    // The up-to-date entry is not rewritten, so its seeded description survives. The rest get
    // version 1 and the real description.
    EXPECT_EQ(after.value(table[0].name).toMap().value("description"), QVariant("kept"));
    for (std::size_t i = 1; i < table.size(); ++i) {
        EXPECT_EQ(after.value(table[i].name).toMap().value("version"), QVariant(qint64(1))) << i;
        EXPECT_NE(after.value(table[i].name).toMap().value("description"), QVariant("kept")) << i;
    }
}

TEST_F(HelperAuthorizationTest, RuleComparison) {
    // The cases treat custom as having its own rule at version 1. named points at the
    // authenticate-admin rule by name, and bare has neither a version nor a rule name.
    HelperAuthorizationRight custom = HelperAuthorization::commandRights().front();
    HelperAuthorizationRight named{"c", "n", "d", std::nullopt, QStringLiteral("authenticate-admin")};
    HelperAuthorizationRight bare{"c", "n", "d", std::nullopt, std::nullopt};
    const QVariant referenceToAdmin = QVariantMap{{"rule", QVariantList{"authenticate-admin"}}};
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        const HelperAuthorizationRight& right;
        bool needsUpdate;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, custom, true},
        {"not a dictionary", QVariant(QStringLiteral("rule")), custom, true},
        {"same version", QVariantMap{{"version", qint64(1)}}, custom, false},
        {"no version", QVariantMap{{"class", "user"}}, custom, true},
        {"text version", QVariantMap{{"version", "1"}}, custom, true},
        {"newer version", QVariantMap{{"version", qint64(2)}}, custom, true},
        {"reference against a custom rule", referenceToAdmin, custom, true},
        {"same reference", referenceToAdmin, named, false},
        {"other reference", QVariantMap{{"rule", QVariantList{"allow"}}}, named, true},
        {"reference list with a number", QVariantMap{{"rule", QVariantList{1}}}, named, true},
        {"default rule without a name", referenceToAdmin, bare, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelperAuthorization::ruleNeedsUpdate(c.stored, c.right), c.needsUpdate) << c.name;
}

TEST_F(HelperAuthorizationTest, ARightThatCannotBeWrittenIsLoggedAndTheOthersGoOn) {
    // A plain file named file makes file/inside a path beneath a regular file, so the database
    // file cannot be written there.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    HelperAuthorization::registerRights(AuthorizationDatabase(dir.filePath(QStringLiteral("file/inside"))));
    // Four failure lines, one per right, show that a failed write does not stop the rights after
    // it.
    EXPECT_EQ(log.count(QStringLiteral("AuthorizationRightSet or Get failed with error: ")), 4);
}

} // namespace
