#include "platform/store/ObjectContext.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OrderedWriter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Scheduler.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/store/StoreSchema.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <map>
#include <set>

namespace zv {
namespace {

const QString kLogCategory = QStringLiteral("store");
// Another program holds the file for one transaction, a few milliseconds:
// the first retry comes soon, later ones further apart.
constexpr std::chrono::milliseconds kFirstRetry(50);
constexpr std::chrono::milliseconds kLongestRetry(2000);
// SQLite takes the file's write lock for a moment on its own, as when a
// reader rebuilds the shared index: the writer thread waits that out rather
// than go round a retry. The main thread never waits.
constexpr std::chrono::milliseconds kWriterBusyWait(100);
const QString kPrimaryKey = StoreSchema::quoted(QLatin1String(StoreSchema::kRowKey));

// The writer thread's own connection to the file, opened by its first save.
struct WriterConnection {
    QString path;
    // The statements' deadline on the writer thread, which reads no other clock.
    SystemClock clock;
    std::unique_ptr<SqliteDatabase> db;
};

// Runs one save's statements in one transaction; on any thread, with a
// connection no other thread uses meanwhile.
template <typename Statements>
std::optional<QString> runSave(SqliteDatabase& db, const Statements& statements, std::chrono::milliseconds busyWait,
                               bool* busy, std::vector<qint64>* insertedKeys) {
    QString reason;
    db.setBusyTimeout(static_cast<int>(busyWait.count()));
    const auto finish = [&db](std::optional<QString> outcome) {
        db.setBusyTimeout(0);
        return outcome;
    };
    if (!db.exec(QStringLiteral("BEGIN IMMEDIATE"), &reason)) {
        *busy = SqliteDatabase::isBusy(db.errorCode());
        return finish(reason);
    }
    // code: the result code of the call that failed, 0 when none did.
    const auto rollback = [&](const QString& why, int code = 0) -> std::optional<QString> {
        *busy = SqliteDatabase::isBusy(code);
        QString ignored;
        if (!db.exec(QStringLiteral("ROLLBACK"), &ignored))
            logError(QStringLiteral("rollback failed: %1").arg(ignored), kLogCategory);
        return finish(why);
    };
    for (const auto& write : statements) {
        auto statement = db.prepare(write.sql, &reason);
        if (!statement)
            return rollback(reason, db.errorCode());
        for (std::size_t i = 0; i < write.values.size(); ++i) {
            if (!statement->bind(static_cast<int>(i) + 1, write.values[i]))
                return rollback(statement->errorText());
        }
        if (statement->step() != SqliteDatabase::Statement::Step::Done)
            return rollback(statement->errorText(), statement->errorCode());
        if (write.insert)
            insertedKeys->push_back(db.lastInsertRowId());
        else if (db.changes() != 1)
            return rollback(write.gone);
    }
    if (!db.exec(QStringLiteral("COMMIT"), &reason))
        return rollback(reason, db.errorCode());
    return finish(std::nullopt);
}

QString quoted(const QString& name) {
    return StoreSchema::quoted(name);
}

// A value as the file holds it, whether read through SQLite or from a page.
struct StoredValue {
    SqliteDatabase::Statement::ColumnType type = SqliteDatabase::Statement::ColumnType::Null;
    qint64 integer = 0;
    QString text;
};

// The stored value as the attribute's type; nothing when the file holds
// something else there (the file is outside input).
std::optional<QVariant> decodeStored(const AttributeDescription& attribute, const StoredValue& stored) {
    using ColumnType = SqliteDatabase::Statement::ColumnType;
    if (stored.type == ColumnType::Null)
        return QVariant();
    switch (attribute.type) {
    case AttributeType::Boolean:
        if (stored.type == ColumnType::Integer && (stored.integer == 0 || stored.integer == 1))
            return QVariant(stored.integer == 1);
        return std::nullopt;
    case AttributeType::Integer64:
        if (stored.type == ColumnType::Integer)
            return QVariant(stored.integer);
        return std::nullopt;
    case AttributeType::String:
        if (stored.type == ColumnType::Text)
            return QVariant(stored.text);
        return std::nullopt;
    case AttributeType::Dictionary: {
        if (stored.type != ColumnType::Text)
            return std::nullopt;
        const auto value = plist::parse(stored.text.toUtf8());
        if (!value || value->typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        return value;
    }
    }
    return std::nullopt;
}

std::optional<QVariant> decodeColumn(const AttributeDescription& attribute, const SqliteDatabase::Statement& row,
                                     int column) {
    using ColumnType = SqliteDatabase::Statement::ColumnType;
    StoredValue stored;
    stored.type = row.columnType(column);
    if (stored.type == ColumnType::Integer)
        stored.integer = row.columnInt64(column);
    else if (stored.type == ColumnType::Text)
        stored.text = row.columnText(column);
    return decodeStored(attribute, stored);
}

// The value as it is bound for its column; nothing when it cannot be stored.
std::optional<QVariant> encodeColumn(const AttributeDescription& attribute, const QVariant& value) {
    if (value.isNull() || attribute.type != AttributeType::Dictionary)
        return value;
    const auto xml = plist::toXml(value);
    if (!xml)
        return std::nullopt;
    return QVariant(QString::fromUtf8(*xml));
}

// What salvage reads of a damaged file at most.
constexpr std::size_t kMaxSalvagedRows = StoreSchema::kMaxRows;
constexpr qsizetype kMaxSalvagedValueBytes = 64 * 1024;

std::vector<QVariantMap> toList(std::map<qint64, QVariantMap> rows) {
    std::vector<QVariantMap> list;
    list.reserve(rows.size());
    for (auto& [key, row] : rows)
        list.push_back(std::move(row));
    return list;
}

// A SQLite variable-length integer; false when it runs past the end.
bool readVarint(const uchar* p, const uchar* end, quint64* value, int* length) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= end)
            return false;
        if (i == 8) {
            *value = (v << 8) | p[i];
            *length = 9;
            return true;
        }
        v = (v << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) {
            *value = v;
            *length = i + 1;
            return true;
        }
    }
    return false;
}

// The values of one record; nothing when the bytes are not a sound record.
std::optional<std::vector<StoredValue>> decodeRecord(const uchar* p, qsizetype size) {
    using ColumnType = SqliteDatabase::Statement::ColumnType;
    const uchar* const end = p + size;
    quint64 headerSize = 0;
    int n = 0;
    if (!readVarint(p, end, &headerSize, &n) || headerSize > quint64(size) || headerSize < quint64(n))
        return std::nullopt;
    const uchar* header = p + n;
    const uchar* const headerEnd = p + headerSize;
    const uchar* body = headerEnd;
    std::vector<StoredValue> values;
    while (header < headerEnd) {
        quint64 type = 0;
        if (values.size() >= 64 || !readVarint(header, headerEnd, &type, &n))
            return std::nullopt;
        header += n;
        StoredValue value;
        if (type >= 1 && type <= 6) {
            static constexpr int kWidths[] = {0, 1, 2, 3, 4, 6, 8};
            const int width = kWidths[type];
            if (end - body < width)
                return std::nullopt;
            quint64 bits = 0;
            for (int i = 0; i < width; ++i)
                bits = (bits << 8) | body[i];
            if (width < 8 && (body[0] & 0x80))
                bits |= ~quint64(0) << (8 * width);
            value.type = ColumnType::Integer;
            value.integer = static_cast<qint64>(bits);
            body += width;
        } else if (type == 7) {
            if (end - body < 8)
                return std::nullopt;
            value.type = ColumnType::Float;
            body += 8;
        } else if (type == 8 || type == 9) {
            value.type = ColumnType::Integer;
            value.integer = static_cast<qint64>(type - 8);
        } else if (type >= 12) {
            const quint64 length = (type - 12) / 2;
            if (quint64(end - body) < length)
                return std::nullopt;
            value.type = ColumnType::Blob;
            if (type % 2 == 1 && length <= quint64(kMaxSalvagedValueBytes)) {
                value.type = ColumnType::Text;
                value.text = QString::fromUtf8(reinterpret_cast<const char*>(body), static_cast<qsizetype>(length));
            }
            body += length;
        } else if (type != 0) {
            return std::nullopt;
        }
        values.push_back(std::move(value));
    }
    if (body != end)
        return std::nullopt;
    return values;
}

// The entity's row in a record of its table (the row key column first, held as
// null, then the attributes in model order, later ones possibly missing);
// nothing when the record is not one.
std::optional<QVariantMap> rowOfRecord(const std::vector<StoredValue>& values, const EntityDescription& entity) {
    if (values.size() < 2 || values.size() > entity.attributes.size() + 1 ||
        values[0].type != SqliteDatabase::Statement::ColumnType::Null)
        return std::nullopt;
    QVariantMap row;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const AttributeDescription& attribute = entity.attributes[i - 1];
        const auto value = decodeStored(attribute, values[i]);
        if (!value)
            return std::nullopt;
        if (value->isValid())
            row.insert(attribute.name, *value);
    }
    for (const AttributeDescription& attribute : entity.attributes)
        if (attribute.unique && !row.contains(attribute.name))
            return std::nullopt;
    if (row.isEmpty())
        return std::nullopt;
    return row;
}

// The entity's rows in one table leaf page, by row key.
void scanLeafPage(const uchar* page, int pageSize, int usable, int headerOffset, const EntityDescription& entity,
                  std::map<qint64, QVariantMap>& rows) {
    const uchar* header = page + headerOffset;
    if (headerOffset + 8 > pageSize || header[0] != 0x0d)
        return;
    const int cells = (header[3] << 8) | header[4];
    if (headerOffset + 8 + 2 * cells > pageSize)
        return;
    const uchar* const end = page + std::min(usable, pageSize);
    for (int i = 0; i < cells; ++i) {
        const int offset = (header[8 + 2 * i] << 8) | header[9 + 2 * i];
        const uchar* cell = page + offset;
        if (offset < headerOffset + 8 || cell >= end)
            continue;
        quint64 payload = 0;
        quint64 key = 0;
        int n1 = 0;
        int n2 = 0;
        if (!readVarint(cell, end, &payload, &n1) || !readVarint(cell + n1, end, &key, &n2))
            continue;
        // A row that spills onto overflow pages is beyond what salvage follows.
        if (payload > quint64(usable - 35) || quint64(end - cell - n1 - n2) < payload)
            continue;
        const auto values = decodeRecord(cell + n1 + n2, static_cast<qsizetype>(payload));
        if (!values)
            continue;
        if (auto row = rowOfRecord(*values, entity))
            rows[static_cast<qint64>(key)] = std::move(*row);
    }
}

bool isPageSize(quint32 size) {
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// Reads the entity's rows straight from the pages of a database file or its
// write-ahead log, later copies over earlier ones, as far as the time allows.
void scanPages(const QString& path, bool wal, const EntityDescription& entity, const std::function<bool()>& expired,
               std::map<qint64, QVariantMap>& rows) {
    QByteArray bytes;
    QString error;
    if (plist::readBytes(path, &bytes, &error) != plist::FileRead::Read)
        return;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    const auto be = [&data](qsizetype at, int width) {
        quint32 v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | data[at + i];
        return v;
    };
    if (wal) {
        if (size < 32)
            return;
        const quint32 pageSize = be(8, 4);
        if (!isPageSize(pageSize))
            return;
        for (qsizetype frame = 32; frame + 24 + qsizetype(pageSize) <= size && !expired(); frame += 24 + pageSize) {
            const bool first = be(frame, 4) == 1;
            scanLeafPage(data + frame + 24, int(pageSize), int(pageSize), first ? 100 : 0, entity, rows);
        }
        return;
    }
    quint32 pageSize = size >= 100 ? be(16, 2) : 0;
    if (pageSize == 1)
        pageSize = 65536;
    if (!isPageSize(pageSize))
        pageSize = 4096;
    const int reserved = size >= 100 && data[20] <= 32 ? data[20] : 0;
    // A file cut short ends in part of a page: the cells whose bytes are all
    // there still read, those that reach past the end do not.
    if (const qsizetype partial = size % qsizetype(pageSize))
        bytes.append(QByteArray(qsizetype(pageSize) - partial, '\0'));
    data = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype at = 0; at + qsizetype(pageSize) <= bytes.size() && !expired(); at += pageSize)
        scanLeafPage(data + at, int(pageSize), int(pageSize) - reserved, at == 0 ? 100 : 0, entity, rows);
}

} // namespace

struct ObjectContext::State {
    State(const ObjectModel& m, Scheduler& s)
        : scheduler(s), model(std::make_shared<const ObjectModel>(m)), subject(Subject<Changes>::create()),
          registered(m.entities.size()) {}

    void noteChange(const ManagedObjectPtr& object, bool isInsert);
    void flush();
    ManagedObject::ChangeHook changeHook();
    std::shared_ptr<const EntityDescription> entity(int index) const {
        return {model, &model->entities[static_cast<std::size_t>(index)]};
    }

    Scheduler& scheduler;
    std::shared_ptr<const ObjectModel> model;
    SubjectPtr<Changes> subject;
    // The saved rows' objects by row key, one map per entity. Held for the
    // context's life so that a row is always the same object.
    std::vector<std::map<qint64, ManagedObjectPtr>> registered;
    std::vector<ManagedObjectPtr> inserted;
    Changes pending;
    std::set<const ManagedObject*> pendingObjects;
    bool flushPosted = false;
    std::weak_ptr<State> self;
    // Entities whose rows have been read from the file at least once.
    std::vector<bool> readFromFile = std::vector<bool>(registered.size(), false);
    // A save that is under way or found the file busy, and its retry.
    bool savePending = false;
    TimerId retryTimer = 0;
    std::chrono::milliseconds retryDelay = kFirstRetry;
    // The writer's thread and its connection (none for a store in memory,
    // whose one connection writes at once).
    std::unique_ptr<OrderedWriter> writer;
    std::shared_ptr<WriterConnection> connection;
    bool saveInFlight = false;
    // A save asked for while one was under way.
    bool saveAgain = false;
    // Per entity, the inserts of the save under way.
    std::vector<int> insertsInFlight = std::vector<int>(registered.size(), 0);
    // How the latest save ended, and the reason last told.
    std::optional<QString> lastSaveError;
    QString lastFailure;
};

// One save: its statements (plain values, for the writer's thread) and the
// objects written, each with its count of changes when the save was made.
struct ObjectContext::SaveBatch {
    struct Statement {
        QString sql;
        std::vector<QVariant> values;
        bool insert = false;
        // An update that changes no row: the row is gone.
        QString gone;
    };
    std::vector<Statement> statements;
    std::vector<std::pair<ManagedObjectPtr, quint64>> objects;
};

struct ObjectContext::SaveOutcome {
    std::optional<QString> error;
    bool busy = false;
    // The row keys of the inserts, in their order.
    std::vector<qint64> insertedKeys;
};

ManagedObject::ChangeHook ObjectContext::State::changeHook() {
    std::weak_ptr<State> weak = self;
    return [weak](ManagedObject& object) {
        if (auto state = weak.lock())
            state->noteChange(object.shared_from_this(), false);
    };
}

void ObjectContext::State::noteChange(const ManagedObjectPtr& object, bool isInsert) {
    if (pendingObjects.insert(object.get()).second)
        (isInsert ? pending.inserted : pending.updated).push_back(object);
    if (flushPosted)
        return;
    flushPosted = true;
    std::weak_ptr<State> weak = self;
    scheduler.post([weak] {
        if (auto state = weak.lock())
            state->flush();
    });
}

void ObjectContext::State::flush() {
    flushPosted = false;
    Changes changes = std::exchange(pending, Changes{});
    pendingObjects.clear();
    if (!changes.inserted.empty() || !changes.updated.empty())
        subject->send(changes);
}

ObjectContext::ObjectContext(QString path, std::unique_ptr<SqliteDatabase> db, std::shared_ptr<State> state)
    : objectsDidChange(state->subject), saveDidFail(Subject<QString>::create()), didSave(Subject<bool>::create()),
      path_(std::move(path)), db_(std::move(db)), state_(std::move(state)) {
    if (path_ != QLatin1String(kInMemory)) {
        state_->writer = std::make_unique<OrderedWriter>(state_->scheduler);
        state_->connection = std::make_shared<WriterConnection>();
        state_->connection->path = path_;
    }
}

ObjectContext::~ObjectContext() {
    if (state_->retryTimer)
        state_->scheduler.cancel(state_->retryTimer);
    if (!state_->writer)
        return;
    // The last connection to close moves the log into the file, which syncs
    // it: both close on the writer's thread, after its writes.
    state_->writer->submit([main = std::shared_ptr<SqliteDatabase>(db_.release()),
                            connection = state_->connection]() mutable -> OrderedWriter::Completion {
        main.reset();
        connection->db.reset();
        return nullptr;
    });
    state_->writer.reset();
}

const ObjectModel& ObjectContext::model() const {
    return *state_->model;
}

std::unique_ptr<ObjectContext> ObjectContext::open(const QString& path, const ObjectModel& model, Scheduler& scheduler,
                                                   QString* error, OpenProblem* problem) {
    auto fail = [&](OpenProblem kind, const QString& reason) -> std::unique_ptr<ObjectContext> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        if (problem)
            *problem = kind;
        return nullptr;
    };
    const auto problemOf = [](int code) {
        return SqliteDatabase::isBusy(code)      ? OpenProblem::Busy
               : SqliteDatabase::isCorrupt(code) ? OpenProblem::Damaged
                                                 : OpenProblem::Other;
    };
    // While the file is checked, what the system refuses is a failure to
    // open it; anything else that stops a check (a statement that runs past
    // its deadline, a schema that does not parse, one that takes more memory
    // than a store of ours) is the file's own doing: damage.
    const auto checkProblemOf = [](int code) {
        return SqliteDatabase::isBusy(code)            ? OpenProblem::Busy
               : SqliteDatabase::isSystemFailure(code) ? OpenProblem::Other
                                                       : OpenProblem::Damaged;
    };
    if (problem)
        *problem = OpenProblem::None;
    if (auto modelError = model.validationError())
        return fail(OpenProblem::Other, *modelError);
    const bool inMemory = path == QLatin1String(kInMemory);
    const QString folder = QFileInfo(path).absolutePath();
    if (!inMemory && !QDir().mkpath(folder))
        return fail(OpenProblem::Other, QStringLiteral("cannot create the folder %1").arg(folder));

    QString reason;
    auto db = SqliteDatabase::open(path, scheduler.clock(), &reason);
    if (!db)
        return fail(OpenProblem::Other, reason);
    // The first column of a statement's first row; nothing when it fails,
    // with the reason and the result code.
    int code = 0;
    const auto firstRow = [&](const QString& sql) -> std::optional<QString> {
        auto query = db->prepare(sql, &reason);
        if (!query) {
            code = db->errorCode();
            return std::nullopt;
        }
        if (query->step() != SqliteDatabase::Statement::Step::Row) {
            code = query->errorCode();
            reason = query->errorText();
            return std::nullopt;
        }
        return query->columnText(0);
    };

    // Reading the version is the first real read, so a file that is not a
    // database fails here.
    const auto versionText = firstRow(QStringLiteral("PRAGMA user_version"));
    if (!versionText)
        return fail(problemOf(code), reason);
    const qint64 version = versionText->toLongLong();
    if (version > model.version)
        return fail(OpenProblem::Other, QStringLiteral("written by a newer version (%1) of the program").arg(version));
    // Before anything reads the tables: they must be what this program makes.
    const StoreSchema schema(model);
    const auto checkSchema = [&](StoreSchema::Match match) -> std::optional<OpenProblem> {
        if (const auto mismatch = schema.mismatch(*db, match, &code)) {
            reason = code ? *mismatch : QStringLiteral("the store is not as this program makes it: ") + *mismatch;
            return code ? checkProblemOf(code) : OpenProblem::Damaged;
        }
        return std::nullopt;
    };
    if (const auto kind =
            checkSchema(version < model.version ? StoreSchema::Match::OlderModel : StoreSchema::Match::Exact))
        return fail(*kind, reason);
    // A damaged page shows here, not at some later fetch. Only the store's
    // own file: unnamed, the check also makes an empty temporary database
    // with a page cache of its own just to check it.
    const auto check = firstRow(QStringLiteral("PRAGMA main.quick_check(1)"));
    if (!check)
        return fail(checkProblemOf(code), reason);
    if (*check != QLatin1String("ok"))
        return fail(OpenProblem::Damaged, *check);
    // Readers then never wait for a writer, in this process or another.
    const auto journal =
        inMemory ? std::optional<QString>(QStringLiteral("wal")) : firstRow(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!journal || *journal != QLatin1String("wal"))
        logError(QStringLiteral("the store stays in its %1 journal mode: %2")
                     .arg(journal.value_or(QStringLiteral("old")), journal ? QString() : reason),
                 kLogCategory);

    if (version < model.version) {
        QStringList sql;
        for (const EntityDescription& entity : model.entities)
            sql << QStringLiteral("CREATE TABLE IF NOT EXISTS ") + StoreSchema::tableDefinition(entity);
        if (!db->exec(QStringLiteral("BEGIN IMMEDIATE"), &reason))
            return fail(problemOf(db->errorCode()), reason);
        // The older file is still being checked: a statement it keeps past
        // its deadline, or an index its rows break, is its own doing.
        auto rollback = [&](const QString& why) {
            const OpenProblem kind = checkProblemOf(db->errorCode());
            QString ignored;
            db->exec(QStringLiteral("ROLLBACK"), &ignored);
            return fail(kind, why);
        };
        if (!db->exec(sql.join("; "), &reason))
            return rollback(reason);
        // An older file gains the attributes added since.
        for (const EntityDescription& entity : model.entities) {
            auto info = db->prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(entity.name)), &reason);
            if (!info)
                return rollback(reason);
            QSet<QString> existing;
            SqliteDatabase::Statement::Step step;
            while ((step = info->step()) == SqliteDatabase::Statement::Step::Row)
                existing.insert(info->columnText(1));
            if (step == SqliteDatabase::Statement::Step::Error)
                return rollback(info->errorText());
            info.reset();
            QStringList alter;
            for (const AttributeDescription& attribute : entity.attributes) {
                if (!existing.contains(attribute.name))
                    alter << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                 .arg(quoted(entity.name), quoted(attribute.name),
                                      StoreSchema::columnType(attribute.type));
                if (attribute.unique)
                    alter << QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ") +
                                 StoreSchema::uniqueIndexDefinition(entity, attribute);
            }
            if (!alter.isEmpty() && !db->exec(alter.join("; "), &reason))
                return rollback(reason);
        }
        if (!db->exec(QStringLiteral("PRAGMA user_version = %1; COMMIT").arg(model.version), &reason))
            return rollback(reason);
        // What the older file held, brought up to date, is what a new store holds.
        if (const auto kind = checkSchema(StoreSchema::Match::Exact))
            return fail(*kind, reason);
    }
    // Every fetch reads a table whole: one of ours is small.
    if (const auto beyond = schema.beyondBounds(*db, &code))
        return fail(code ? checkProblemOf(code) : OpenProblem::Damaged,
                    code ? *beyond : QStringLiteral("the store is not as this program makes it: ") + *beyond);

    auto state = std::make_shared<State>(model, scheduler);
    state->self = state;
    return std::unique_ptr<ObjectContext>(new ObjectContext(path, std::move(db), std::move(state)));
}

std::vector<QVariantMap> ObjectContext::salvageRows(const QString& path, const EntityDescription& entity,
                                                    const Clock& clock, std::chrono::milliseconds budget) {
    const std::chrono::milliseconds deadline = clock.monotonic() + budget;
    const auto expired = [&clock, deadline] { return clock.monotonic() >= deadline; };
    // Keeps a row that has at least one readable value; false once the cap is reached.
    std::map<qint64, QVariantMap> rows;
    bool complete = false;

    QString reason;
    if (auto db = SqliteDatabase::open(path, clock, &reason, SqliteDatabase::Mode::ReadOnly)) {
        db->setInterruptCheck(expired);
        QString ignored;
        // Lets the tables that are still sound be read past a damaged schema entry.
        db->exec(QStringLiteral("PRAGMA writable_schema = ON"), &ignored);
        // Only a plain table of that name: a view, a virtual table or anything
        // else the file calls so could run without end.
        bool isTable = false;
        if (auto schema = db->prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"),
                                      &reason)) {
            schema->bind(1, entity.name);
            while (!isTable && schema->step() == SqliteDatabase::Statement::Step::Row)
                isTable =
                    schema->columnText(0).trimmed().startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive);
        }
        QStringList columns{kPrimaryKey};
        for (const AttributeDescription& attribute : entity.attributes)
            columns << quoted(attribute.name);
        std::unique_ptr<SqliteDatabase::Statement> query;
        if (isTable) {
            query =
                db->prepare(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(", "), quoted(entity.name)), &reason);
            // A table of an older model lacks some columns: take the rows as they are.
            if (!query)
                query = db->prepare(QStringLiteral("SELECT * FROM %1").arg(quoted(entity.name)), &reason);
        }
        if (query) {
            const int keyColumn = query->columnIndex(QStringLiteral("_pk"));
            qint64 ordinal = 0;
            SqliteDatabase::Statement::Step step = SqliteDatabase::Statement::Step::Done;
            while (rows.size() < kMaxSalvagedRows && (step = query->step()) == SqliteDatabase::Statement::Step::Row) {
                QVariantMap row;
                for (const AttributeDescription& attribute : entity.attributes) {
                    const int column = query->columnIndex(attribute.name);
                    if (column < 0 || query->columnBytes(column) > kMaxSalvagedValueBytes)
                        continue;
                    if (const auto value = decodeColumn(attribute, *query, column); value && value->isValid())
                        row.insert(attribute.name, *value);
                }
                const qint64 key = keyColumn >= 0 ? query->columnInt64(keyColumn) : ordinal;
                ++ordinal;
                if (!row.isEmpty())
                    rows.emplace(key, std::move(row));
            }
            complete = rows.size() >= kMaxSalvagedRows || step == SqliteDatabase::Statement::Step::Done;
            if (!complete)
                logError(QStringLiteral("reading %1 of %2 stopped after %3 rows: %4")
                             .arg(entity.name, path)
                             .arg(rows.size())
                             .arg(query->errorText()),
                         kLogCategory);
        }
    }
    if (complete)
        return toList(std::move(rows));

    // The rows SQLite could not reach (a damaged page on the way, a file cut
    // short) may still sit whole on their own pages: those are read directly,
    // newer copies from the write-ahead log over older ones.
    std::map<qint64, QVariantMap> scanned;
    for (const bool wal : {false, true})
        scanPages(wal ? path + QStringLiteral("-wal") : path, wal, entity, expired, scanned);
    for (auto& [key, row] : scanned) {
        if (rows.size() >= kMaxSalvagedRows)
            break;
        rows.emplace(key, std::move(row));
    }
    return toList(std::move(rows));
}

ManagedObjectPtr ObjectContext::insertObject(const QString& entityName) {
    const int index = state_->model->entityIndex(entityName);
    if (index < 0)
        fatal(QStringLiteral("the store has no entity \"%1\"").arg(entityName));
    auto entity = state_->entity(index);
    std::vector<QVariant> values;
    for (const AttributeDescription& attribute : entity->attributes)
        values.push_back(*attribute.normalized(attribute.defaultValue));
    ManagedObjectPtr object(
        new ManagedObject(std::move(entity), index, std::move(values), std::nullopt, state_->changeHook()));
    state_->inserted.push_back(object);
    state_->noteChange(object, true);
    return object;
}

std::optional<std::vector<ManagedObjectPtr>> ObjectContext::fetch(const FetchRequest& request, QString* error) {
    auto fail = [&](const QString& reason) -> std::optional<std::vector<ManagedObjectPtr>> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const int entityIndex = state_->model->entityIndex(request.entityName);
    if (entityIndex < 0)
        return fail(QStringLiteral("the store has no entity \"%1\"").arg(request.entityName));
    const auto index = static_cast<std::size_t>(entityIndex);
    const EntityDescription& entity = state_->model->entities[index];
    if (auto requestError = request.validationError(entity))
        return fail(*requestError);

    // The live objects: what the file held when it was last read, with
    // every unsaved insert and change.
    const auto answer = [&] {
        std::vector<ManagedObjectPtr> objects;
        for (const auto& [key, object] : state_->registered[index])
            objects.push_back(object);
        for (const ManagedObjectPtr& object : state_->inserted) {
            if (object->entityIndex_ == entityIndex)
                objects.push_back(object);
        }
        if (request.predicate) {
            std::erase_if(objects,
                          [&](const ManagedObjectPtr& object) { return !request.predicate->evaluate(*object); });
        }
        request.sort(objects);
        return objects;
    };
    // Another program holding the file never holds the main thread up: once
    // the rows have been read, the live objects answer until it lets go.
    const auto failRead = [&](int code, const QString& reason) -> std::optional<std::vector<ManagedObjectPtr>> {
        if (SqliteDatabase::isBusy(code) && state_->readFromFile[index]) {
            logDefault(QStringLiteral("%1 is busy; answering from the objects in memory").arg(path_), kLogCategory);
            return answer();
        }
        return fail(reason);
    };

    QStringList columns{kPrimaryKey};
    for (const AttributeDescription& attribute : entity.attributes)
        columns << quoted(attribute.name);
    QString reason;
    auto query = db_->prepare(
        QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns.join(", "), quoted(entity.name), kPrimaryKey),
        &reason);
    if (!query)
        return failRead(db_->errorCode(), reason);

    auto& registered = state_->registered[index];
    // A row the file holds before its insert's save is back may be that
    // insert: its object answers until then, and other new rows are read by
    // the first fetch after it.
    const bool insertsUnderWay = state_->insertsInFlight[index] > 0;
    std::vector<std::pair<qint64, std::vector<QVariant>>> read;
    SqliteDatabase::Statement::Step step;
    while ((step = query->step()) == SqliteDatabase::Statement::Step::Row) {
        const qint64 key = query->columnInt64(0);
        // The live object wins over the file: it may hold unsaved changes.
        if (registered.count(key) || insertsUnderWay)
            continue;
        std::vector<QVariant> values;
        for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
            const AttributeDescription& attribute = entity.attributes[i];
            auto value = decodeColumn(attribute, *query, static_cast<int>(i) + 1);
            if (!value) {
                logError(QStringLiteral("%1 row %2: unreadable %3, using its default")
                             .arg(entity.name)
                             .arg(key)
                             .arg(attribute.name),
                         kLogCategory);
                value = *attribute.normalized(attribute.defaultValue);
            }
            values.push_back(*value);
        }
        read.emplace_back(key, std::move(values));
    }
    if (step == SqliteDatabase::Statement::Step::Error)
        return failRead(query->errorCode(), query->errorText());
    for (auto& [key, values] : read) {
        ManagedObjectPtr object(
            new ManagedObject(state_->entity(entityIndex), entityIndex, std::move(values), key, state_->changeHook()));
        registered.emplace(key, std::move(object));
    }
    state_->readFromFile[index] = true;
    return answer();
}

std::optional<qint64> ObjectContext::count(const FetchRequest& request, QString* error) {
    auto objects = fetch(request, error);
    if (!objects)
        return std::nullopt;
    return static_cast<qint64>(objects->size());
}

bool ObjectContext::hasChanges() const {
    if (!state_->inserted.empty())
        return true;
    for (const auto& rows : state_->registered) {
        for (const auto& [key, object] : rows) {
            if (object->hasChanges())
                return true;
        }
    }
    return false;
}

std::optional<QString> ObjectContext::save() {
    if (state_->saveInFlight) {
        // Written once the save under way is done, with every change made by then.
        state_->saveAgain = true;
        state_->savePending = true;
        return std::nullopt;
    }
    SaveBatch batch;
    if (auto error = prepareSave(&batch)) {
        saveDidFail->send(*error);
        return error;
    }
    if (batch.statements.empty()) {
        state_->savePending = false;
        return std::nullopt;
    }
    startSave(std::move(batch), state_->writer ? kWriterBusyWait : std::chrono::milliseconds(0));
    return std::nullopt;
}

void ObjectContext::startSave(SaveBatch batch, std::chrono::milliseconds busyWait) {
    state_->saveInFlight = true;
    state_->savePending = true;
    for (std::size_t i = 0; i < batch.statements.size(); ++i)
        if (batch.statements[i].insert)
            ++state_->insertsInFlight[static_cast<std::size_t>(batch.objects[i].first->entityIndex_)];
    if (!state_->writer) {
        SaveOutcome outcome;
        outcome.error = runSave(*db_, batch.statements, busyWait, &outcome.busy, &outcome.insertedKeys);
        finishSave(batch, outcome);
        return;
    }
    auto written = std::make_shared<SaveBatch>(std::move(batch));
    std::weak_ptr<State> weak = state_;
    // The thread gets the statements alone; the objects stay with the main thread.
    state_->writer->submit([this, weak, written, statements = written->statements, busyWait,
                            connection = state_->connection]() -> OrderedWriter::Completion {
        SaveOutcome outcome;
        QString reason;
        if (!connection->db)
            connection->db = SqliteDatabase::open(connection->path, connection->clock, &reason);
        if (connection->db)
            outcome.error = runSave(*connection->db, statements, busyWait, &outcome.busy, &outcome.insertedKeys);
        else
            outcome.error = reason;
        return [this, weak, written, outcome = std::move(outcome)] {
            // The context lives as long as its state does.
            if (weak.lock())
                finishSave(*written, outcome);
        };
    });
}

void ObjectContext::finishSave(const SaveBatch& batch, const SaveOutcome& outcome) {
    state_->saveInFlight = false;
    std::fill(state_->insertsInFlight.begin(), state_->insertsInFlight.end(), 0);
    state_->lastSaveError = outcome.error;
    if (!outcome.error) {
        // Only now, with the file written, do the objects take their row keys;
        // changes made while it was written stay to be saved.
        std::size_t nextKey = 0;
        for (std::size_t i = 0; i < batch.objects.size(); ++i) {
            const auto& [object, changeCount] = batch.objects[i];
            if (batch.statements[i].insert) {
                object->rowId_ = outcome.insertedKeys.at(nextKey++);
                state_->registered[static_cast<std::size_t>(object->entityIndex_)].emplace(*object->rowId_, object);
                std::erase(state_->inserted, object);
            }
            std::erase_if(object->changed_,
                          [count = changeCount](const auto& change) { return change.second <= count; });
        }
        state_->savePending = false;
        state_->retryDelay = kFirstRetry;
        if (!state_->lastFailure.isEmpty())
            logDefault(QStringLiteral("%1 takes the changes again").arg(path_), kLogCategory);
        state_->lastFailure.clear();
        if (std::exchange(state_->saveAgain, false)) {
            if (auto error = save())
                logError(QStringLiteral("saving the changes made meanwhile to %1 failed: %2").arg(path_, *error),
                         kLogCategory);
        }
        didSave->send(true);
        return;
    }
    // The objects keep the changes, and everyone sees them; they reach the
    // file once the other program lets go, or once the disk or the folder
    // takes them again (a full disk may mend while we run): the save is tried
    // again, sooner first, then every 2 s. A save asked for meanwhile is in it.
    state_->saveAgain = false;
    if (!state_->retryTimer) {
        state_->retryTimer = state_->scheduler.after(state_->retryDelay, [this] { retrySave(); });
        state_->retryDelay = std::min(state_->retryDelay * 2, kLongestRetry);
    }
    if (outcome.busy)
        return;
    // Told once per reason: a retry that fails the same way was told already.
    if (std::exchange(state_->lastFailure, *outcome.error) == *outcome.error)
        return;
    logError(QStringLiteral("saving to %1 failed: %2").arg(path_, *outcome.error), kLogCategory);
    saveDidFail->send(*outcome.error);
}

void ObjectContext::retrySave() {
    state_->retryTimer = 0;
    if (!state_->savePending || state_->saveInFlight)
        return;
    if (auto error = save())
        logError(QStringLiteral("saving the changes that waited for %1 failed: %2").arg(path_, *error), kLogCategory);
}

std::vector<ManagedObjectPtr> ObjectContext::unsavedObjects() const {
    std::vector<ManagedObjectPtr> objects = state_->inserted;
    for (const auto& rows : state_->registered) {
        for (const auto& [key, object] : rows) {
            if (object->hasChanges())
                objects.push_back(object);
        }
    }
    return objects;
}

bool ObjectContext::hasPendingSave() const {
    return state_->savePending;
}

std::optional<QString> ObjectContext::finishPendingSave(std::chrono::milliseconds bound) {
    // Past the bound for the file, this long for the write itself.
    constexpr std::chrono::milliseconds kWriteAfterBound(500);
    const auto cancelRetry = [this] {
        if (state_->retryTimer)
            state_->scheduler.cancel(state_->retryTimer);
        state_->retryTimer = 0;
    };
    cancelRetry();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const auto notAnswered = QStringLiteral("%1 was still being written after %2 ms").arg(path_).arg(bound.count());
    if (state_->writer && !state_->writer->waitUntilIdle(deadline + kWriteAfterBound))
        return notAnswered;
    cancelRetry();
    state_->saveAgain = false;
    SaveBatch batch;
    if (auto error = prepareSave(&batch))
        return error;
    if (batch.statements.empty()) {
        state_->savePending = false;
        return std::nullopt;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    startSave(std::move(batch), std::max(left, std::chrono::milliseconds(0)));
    if (state_->writer && !state_->writer->waitUntilIdle(deadline + kWriteAfterBound))
        return notAnswered;
    cancelRetry();
    return state_->lastSaveError;
}

std::optional<QString> ObjectContext::prepareSave(SaveBatch* batch) const {
    // Appends the attribute's value as bound for its column; the reason when it cannot be written.
    const auto addValue = [](const ManagedObject& object, SaveBatch::Statement& write,
                             std::size_t i) -> std::optional<QString> {
        const AttributeDescription& attribute = object.entity().attributes[i];
        const QString name = QStringLiteral("%1.%2").arg(object.entity().name, attribute.name);
        if (!attribute.optional && object.values_[i].isNull())
            return QStringLiteral("%1 is required").arg(name);
        auto value = encodeColumn(attribute, object.values_[i]);
        if (!value)
            return QStringLiteral("%1 holds a value that cannot be stored").arg(name);
        write.values.push_back(*value);
        return std::nullopt;
    };

    for (const ManagedObjectPtr& object : state_->inserted) {
        const EntityDescription& entity = object->entity();
        SaveBatch::Statement write;
        write.insert = true;
        QStringList columns;
        QStringList marks;
        for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
            if (auto error = addValue(*object, write, i))
                return error;
            columns << quoted(entity.attributes[i].name);
            marks << QStringLiteral("?");
        }
        write.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(quoted(entity.name), columns.join(", "), marks.join(", "));
        batch->statements.push_back(std::move(write));
        batch->objects.emplace_back(object, object->changeCount_);
    }
    for (const auto& rows : state_->registered) {
        for (const auto& [key, object] : rows) {
            if (object->changed_.empty())
                continue;
            const EntityDescription& entity = object->entity();
            SaveBatch::Statement write;
            QStringList assignments;
            for (const auto& [index, count] : object->changed_) {
                const auto i = static_cast<std::size_t>(index);
                if (auto error = addValue(*object, write, i))
                    return error;
                assignments << quoted(entity.attributes[i].name) + QStringLiteral(" = ?");
            }
            write.values.push_back(QVariant(key));
            write.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                            .arg(quoted(entity.name), assignments.join(", "), kPrimaryKey);
            write.gone = QStringLiteral("%1 row %2 is gone").arg(entity.name).arg(key);
            batch->statements.push_back(std::move(write));
            batch->objects.emplace_back(object, object->changeCount_);
        }
    }
    return std::nullopt;
}

} // namespace zv
