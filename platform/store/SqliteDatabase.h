#pragma once

#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace zv {

class Clock;

// A thin owner of one SQLite connection. Values only ever travel as bound
// parameters; SQL text is made from the program's own constants. The file is
// outside input: every connection is bounded in time, memory and value size,
// and runs nothing the file's schema asks for that is not innocuous.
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
        Statement(SqliteDatabase& owner, sqlite3_stmt* statement) : owner_(owner), statement_(statement) {}
        SqliteDatabase& owner_;
        sqlite3_stmt* statement_;
        int lastCode_ = 0;
    };

    // What a failed call came to, by its primary result code.
    static bool isBusy(int code);
    static bool isCorrupt(int code);
    // Stopped: by the statement deadline or the interrupt check.
    static bool isInterrupted(int code);
    // What the system refused (permissions, input and output, a full disk)
    // rather than what the file holds.
    static bool isSystemFailure(int code);

    // Longest text or blob the connection accepts: the file is outside input.
    static constexpr int kMaxValueBytes = 16 * 1024 * 1024;
    // All the memory SQLite may take in this process, temporary tables and
    // sorts included: the store is small, a hostile file is not.
    static constexpr qint64 kMaxHeapBytes = 64 * 1024 * 1024;
    // The longest a statement may run (each step of it, as read on the
    // clock); past it the statement fails as interrupted, with a reason that
    // says so. The program's own statements on its own store take
    // milliseconds: only a file made to be slow comes near it.
    static constexpr std::chrono::milliseconds kStatementDeadline{1000};
    // What a statement must have computed before its deadline can stop it, in
    // thousands of virtual-machine steps: one that is only slow because the
    // disk is (a cold start under load) does a few thousand steps on our
    // store and is let finish; a file made to run without end does millions.
    static constexpr int kWorkBeforeDeadline = 1000;
    enum class Mode { ReadWrite, ReadOnly };
    // Opens (or, read-write, creates) the file; nothing and the reason when it
    // cannot. A statement that finds the file locked by another process fails
    // at once as busy: the main thread never waits for another program. The
    // clock times the statements and must be readable from the thread that
    // uses the connection. Temporary tables and sorts stay in memory (under
    // the heap limit), and the file's schema is not trusted: its views and
    // triggers may not call functions that have effects outside the file.
    static std::unique_ptr<SqliteDatabase> open(const QString& path, const Clock& clock, QString* error,
                                                Mode mode = Mode::ReadWrite);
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
    SqliteDatabase(sqlite3* db, const Clock& clock);
    static int progress(void* self);
    // Every statement, and every step of one, starts its own deadline.
    void startStatement();

    sqlite3* db_;
    const Clock& clock_;
    std::chrono::milliseconds deadline_{0};
    // Thousands of steps the current statement has taken.
    int work_ = 0;
    // The last statement stopped because it ran past its deadline.
    bool deadlinePassed_ = false;
    std::function<bool()> shouldStop_;
};

} // namespace zv
