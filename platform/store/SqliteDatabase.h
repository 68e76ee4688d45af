#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace zv {

// A thin owner of one SQLite connection. Values only ever travel as bound
// parameters; SQL text is made from the program's own constants.
class SqliteDatabase {
public:
    class Statement {
    public:
        enum class Step { Row, Done, Error };
        enum class ColumnType { Integer, Float, Text, Blob, Null };

        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // Binds the value (null, bool, whole number or text) to the 1-based index.
        bool bind(int index, const QVariant& value);
        Step step();
        // The result code of the last step that failed.
        int errorCode() const { return lastCode_; }
        ColumnType columnType(int column) const;
        qint64 columnInt64(int column) const;
        QString columnText(int column) const;
        // The size of a text or blob column, in bytes.
        int columnBytes(int column) const;
        // The result column of that name; -1 when there is none.
        int columnIndex(const QString& name) const;
        QString errorText() const;

    private:
        friend class SqliteDatabase;
        Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
        sqlite3* db_;
        sqlite3_stmt* statement_;
        int lastCode_ = 0;
    };

    // What a failed call came to, by its primary result code.
    static bool isBusy(int code);
    static bool isCorrupt(int code);

    // Longest text or blob the connection accepts: the file is outside input.
    static constexpr int kMaxValueBytes = 16 * 1024 * 1024;
    // All the memory SQLite may take in this process, temporary tables and
    // sorts included: the store is small, a hostile file is not.
    static constexpr qint64 kMaxHeapBytes = 64 * 1024 * 1024;
    enum class Mode { ReadWrite, ReadOnly };
    // Opens (or, read-write, creates) the file; nothing and the reason when it
    // cannot. A statement that finds the file locked by another process fails
    // at once as busy: the main thread never waits for another program.
    static std::unique_ptr<SqliteDatabase> open(const QString& path, QString* error, Mode mode = Mode::ReadWrite);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs statements that take no parameters.
    bool exec(const QString& sql, QString* error);
    std::unique_ptr<Statement> prepare(const QString& sql, QString* error);
    // How long statements wait for another process's lock before they fail as busy.
    void setBusyTimeout(int milliseconds);
    // Asked now and then while a statement runs; the statement fails as
    // interrupted once it answers true. Nothing removes it.
    void setInterruptCheck(std::function<bool()> shouldStop);
    // The result code of the last call that failed.
    int errorCode() const;
    qint64 lastInsertRowId() const;
    int changes() const;
    QString errorText() const;

private:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    static int progress(void* self);
    sqlite3* db_;
    std::function<bool()> shouldStop_;
};

} // namespace zv
