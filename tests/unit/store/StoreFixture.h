/*
 * Test base for store tests. It builds a one-entity model whose Item holds a boolean, a 64-bit
 * integer, a string and a dictionary, and opens an ObjectContext on a file in the test
 * environment's temporary directory. It also reaches the same file directly through SQLite, so a
 * test can change or count rows behind the context, as another program would. The TestEnvironment
 * member supplies both the path and the scheduler the context runs on.
 */
#pragma once

#include "platform/store/ObjectContext.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <gtest/gtest.h>
#include <ostream>
#include <sqlite3.h>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zv::test {

// A small model with one attribute of each kind, on a temporary store file.
class StoreFixture : public ::testing::Test {
protected:
    // Builds a fresh description on every call, so a reopened store is given an equal model.
    static ObjectModel model() {
        EntityDescription item{QStringLiteral("Item"),
                               {{QStringLiteral("flag"), AttributeType::Boolean, false, QVariant(false), false},
                                {QStringLiteral("weight"), AttributeType::Integer64, false, QVariant(qint64(0)), false},
                                {QStringLiteral("name"), AttributeType::String, true, QVariant(), true},
                                {QStringLiteral("info"), AttributeType::Dictionary, true, QVariant(), false}}};
        return ObjectModel{1, {item}};
    }

    QString storePath() const { return env.tempPath(QStringLiteral("data/Test.sqlite")); }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void. On failure the error text is reported and a null context comes back, which
    // the caller must check.
    std::unique_ptr<ObjectContext> openStore() {
        QString error;
        auto context = ObjectContext::open(storePath(), model(), env.scheduler(), &error);
        EXPECT_TRUE(context) << error.toStdString();
        return context;
    }

    // Only sets values on a new object; nothing reaches the file until the caller saves the
    // context.
    ManagedObjectPtr insertItem(ObjectContext& context, const QString& name, bool flag = false, qint64 weight = 0) {
        auto object = context.insertObject(QStringLiteral("Item"));
        object->setValue(QStringLiteral("name"), name);
        object->setValue(QStringLiteral("flag"), flag);
        object->setValue(QStringLiteral("weight"), weight);
        return object;
    }

    // Runs SQL on the file behind the context's back, as another program would.
    void rawSql(const QString& sql) {
        // sqlite3_open does not create missing parent directories, so the data folder must exist
        // before a store is first opened.
        QDir().mkpath(env.tempPath(QStringLiteral("data")));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        char* message = nullptr;
        // The error message is allocated by SQLite, or left null when there is none; sqlite3_free
        // accepts null, so it is freed on both paths.
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    // Returns the first column of the first row, or -1 when the statement fails to prepare or
    // yields no row. Unlike rawSql it does not create the folder, so it expects the file to exist
    // already.
    qint64 rawCount(const QString& sql) {
        sqlite3* db = nullptr;
        sqlite3_open(storePath().toUtf8().constData(), &db);
        sqlite3_stmt* statement = nullptr;
        qint64 result = -1;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            result = sqlite3_column_int64(statement, 0);
        // Finalizing a null statement is a no-op, so this also runs when prepare failed.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return result;
    }

    static FetchRequest items() { return FetchRequest(QStringLiteral("Item")); }

    TestEnvironment env;
};

} // namespace zv::test
