#include "platform/security/Administrators.h"
#include "platform/security/AuthorizationDatabase.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using zv::Administrators;
using zv::AuthorizationDatabase;

namespace {

TEST(AdministratorsTest, RootIsOneAndUnknownOrUnprivilegedUsersAreNot) {
    EXPECT_TRUE(Administrators::contains(0));
    EXPECT_FALSE(Administrators::contains(65534)) << "nobody";
    EXPECT_FALSE(Administrators::contains(3999999));
}

TEST(AuthorizationDatabaseTest, RightsReadBackAsWritten) {
    QTemporaryDir dir;
    AuthorizationDatabase database(dir.path());
    std::optional<QVariant> definition;
    EXPECT_EQ(database.rightGet(QStringLiteral("a.b"), &definition), AuthorizationDatabase::errAuthorizationDenied);
    EXPECT_FALSE(definition);

    ASSERT_EQ(database.rightSet(QStringLiteral("a.b"), QStringLiteral("authenticate-admin"), QStringLiteral("d")), 0);
    ASSERT_EQ(database.rightSet(QStringLiteral("a.c"), QVariantMap{{"class", "user"}, {"version", qint64(1)}},
                                QStringLiteral("d")),
              0);
    ASSERT_EQ(database.rightGet(QStringLiteral("a.b"), &definition), 0);
    EXPECT_EQ(definition->toMap().value("rule"), QVariant(QVariantList{"authenticate-admin"}));
    ASSERT_EQ(database.rightGet(QStringLiteral("a.c"), &definition), 0);
    EXPECT_EQ(definition->toMap().value("version"), QVariant(qint64(1)));
    EXPECT_EQ(definition->toMap().value("description"), QVariant("d"));
    EXPECT_EQ(database.rightSet(QStringLiteral("a.d"), QVariant(3), QStringLiteral("d")),
              AuthorizationDatabase::errAuthorizationInternal);
}

} // namespace
