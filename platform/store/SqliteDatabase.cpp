/*
 * Wraps one SQLite connection and its prepared statements, with a time limit on each statement.
 * open applies process-wide heap and page-cache settings once. It then sets per-connection limits,
 * turns off double-quoted string fallback and untrusted schema functions, and keeps temporary
 * storage in memory. Every exec, prepare and step calls startStatement, which resets the deadline
 * and the work counter. The progress handler installed by the constructor stops a statement when
 * the interrupt check says so, or when both the work threshold and the deadline are passed;
 * errorText then tells a deadline stop apart from other interruptions.
 */
#include "platform/store/SqliteDatabase.h"

#include "platform/foundation/Clock.h"

#include <sqlite3.h>

namespace zv {

SqliteDatabase::Statement::~Statement() {
    // A Statement keeps a reference to its owner, so it must be destroyed before the
    // SqliteDatabase whose connection it uses.
    sqlite3_finalize(statement_);
}

bool SqliteDatabase::Statement::bind(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    // An invalid QVariant and a null one both bind SQL NULL.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(statement_, index);
    } else if (value.typeId() == QMetaType::Bool) {
        // Booleans are stored as 0 or 1, matching the INTEGER column StoreSchema gives them.
        rc = sqlite3_bind_int64(statement_, index, value.toBool() ? 1 : 0);
    } else if (value.typeId() == QMetaType::QString) {
        const QByteArray text = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because text is a local
        // that is destroyed when this branch ends.
        rc = sqlite3_bind_text64(statement_, index, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        // Any other type must convert to a 64-bit integer; otherwise nothing is bound and false is
        // returned.
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        if (!ok)
            return false;
        rc = sqlite3_bind_int64(statement_, index, number);
    }
    return rc == SQLITE_OK;
}

SqliteDatabase::Statement::Step SqliteDatabase::Statement::step() {
    // Each step gets a fresh deadline, so a result read row by row is limited per row, not in
    // total.
    owner_.startStatement();
    const int code = sqlite3_step(statement_);
    switch (code) {
    case SQLITE_ROW:
        return Step::Row;
    case SQLITE_DONE:
        return Step::Done;
    default:
        // Only failures are recorded; a Row or Done leaves the code of an earlier failure in
        // place.
        lastCode_ = code;
        return Step::Error;
    }
}

SqliteDatabase::Statement::ColumnType SqliteDatabase::Statement::columnType(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
        return ColumnType::Integer;
    case SQLITE_FLOAT:
        return ColumnType::Float;
    case SQLITE_TEXT:
        return ColumnType::Text;
    case SQLITE_BLOB:
        return ColumnType::Blob;
    default:
        return ColumnType::Null;
    }
}

qint64 SqliteDatabase::Statement::columnInt64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

QString SqliteDatabase::Statement::columnText(int column) const {
    // The text is fetched before its length, so the byte count refers to the UTF-8 form just
    // returned; a NULL column gives a null QString.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int bytes = sqlite3_column_bytes(statement_, column);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

int SqliteDatabase::Statement::columnBytes(int column) const {
    return sqlite3_column_bytes(statement_, column);
}

int SqliteDatabase::Statement::columnIndex(const QString& name) const {
    const QByteArray wanted = name.toUtf8();
    // Compares UTF-8 bytes exactly and case-sensitively; when names repeat, the first matching
    // column wins.
    for (int i = 0; i < sqlite3_column_count(statement_); ++i)
        if (const char* column = sqlite3_column_name(statement_, i); column && wanted == column)
            return i;
    return -1;
}

QString SqliteDatabase::Statement::errorText() const {
    return owner_.errorText();
}

bool SqliteDatabase::isBusy(int code) {
    // Extended result codes are on, so the low byte gives the primary code; SQLITE_BUSY_SNAPSHOT,
    // for example, still counts as busy.
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

bool SqliteDatabase::isCorrupt(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

bool SqliteDatabase::isInterrupted(int code) {
    return (code & 0xff) == SQLITE_INTERRUPT;
}

bool SqliteDatabase::isSystemFailure(int code) {
    switch (code & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_AUTH:
        return true;
    default:
        return false;
    }
}

SqliteDatabase::SqliteDatabase(sqlite3* db, const Clock& clock) : db_(db), clock_(clock) {
    // SQLite calls the handler about every 1000 virtual-machine instructions, and each call adds
    // one unit to work_, so work_ counts thousands of steps.
    sqlite3_progress_handler(db_, 1000, &SqliteDatabase::progress, this);
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const QString& path, const Clock& clock, QString* error,
                                                     Mode mode) {
    // A function-local static runs this once per process, before any connection exists; these
    // settings are global to SQLite.
    static const bool heapLimited = [] {
        // Before SQLite starts: a connection's page cache then takes memory
        // for the pages it reads, not 20 pages up front.
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        sqlite3_hard_heap_limit64(kMaxHeapBytes);
        return true;
    }();
    (void)heapLimited;
    sqlite3* db = nullptr;
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    // A double-quoted name that matches no column must fail, not turn into a
    // string: otherwise a file whose table lacks the columns still answers.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Functions with effects beyond the file, and virtual tables, run only
    // from the program's own statements, never from a view or trigger the
    // file brings.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Extended codes are what errorCode and the is* checks receive.
    sqlite3_extended_result_codes(db, 1);
    std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(db, clock));
    // Sorts and temporary tables a statement needs count against the heap
    // limit instead of filling a temporary folder.
    QString reason;
    // On failure, the unique_ptr closes the connection as this returns.
    if (!database->exec(QStringLiteral("PRAGMA temp_store = MEMORY"), &reason)) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return database;
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close(db_);
}

bool SqliteDatabase::exec(const QString& sql, QString* error) {
    startStatement();
    char* message = nullptr;
    // The SQL text may hold several statements; they share one deadline, because startStatement
    // runs only once here.
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = message && !deadlinePassed_ ? QString::fromUtf8(message) : errorText();
    sqlite3_free(message);
    return false;
}

std::unique_ptr<SqliteDatabase::Statement> SqliteDatabase::prepare(const QString& sql, QString* error) {
    // Preparing the first statement reads the file's schema.
    startStatement();
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()), &statement, nullptr) != SQLITE_OK) {
        if (error)
            *error = errorText();
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::unique_ptr<Statement>(new Statement(*this, statement));
}

void SqliteDatabase::setBusyTimeout(int milliseconds) {
    sqlite3_busy_timeout(db_, milliseconds);
}

void SqliteDatabase::setInterruptCheck(std::function<bool()> shouldStop) {
    shouldStop_ = std::move(shouldStop);
}

void SqliteDatabase::startStatement() {
    // The deadline is an absolute time on the monotonic clock, compared in progress.
    deadline_ = clock_.monotonic() + kStatementDeadline;
    work_ = 0;
    deadlinePassed_ = false;
}

int SqliteDatabase::progress(void* self) {
    auto* database = static_cast<SqliteDatabase*>(self);
    // A nonzero return makes SQLite abort the statement with SQLITE_INTERRUPT.
    if (database->shouldStop_ && database->shouldStop_())
        return 1;
    // Counting stops at the threshold, so work_ cannot overflow on a long statement.
    if (database->work_ < kWorkBeforeDeadline)
        ++database->work_;
    // The clock is read only once the threshold is reached. Example: a statement that makes 300
    // calls is never stopped by the deadline, however slow the disk is. One that makes its 1000th
    // call past the deadline is stopped at that call.
    if (database->work_ < kWorkBeforeDeadline || database->clock_.monotonic() < database->deadline_)
        return 0;
    database->deadlinePassed_ = true;
    return 1;
}

int SqliteDatabase::errorCode() const {
    return sqlite3_extended_errcode(db_);
}

qint64 SqliteDatabase::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

int SqliteDatabase::changes() const {
    return sqlite3_changes(db_);
}

QString SqliteDatabase::errorText() const {
    // deadlinePassed_ stays set until the next statement starts, so this message still applies
    // when it is read after the failed call has returned.
    if (deadlinePassed_ && isInterrupted(sqlite3_errcode(db_)))
        return QStringLiteral("the store did not answer within %1 ms and the statement was stopped")
            .arg(kStatementDeadline.count());
    return QString::fromUtf8(sqlite3_errmsg(db_));
}

} // namespace zv
