#include "platform/store/ObjectContext.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Scheduler.h"
#include "platform/store/SqliteDatabase.h"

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
// The row key; model names start with a letter, so no attribute can take it.
const QString kPrimaryKey = QStringLiteral("\"_pk\"");

// Names are checked against the model's identifier rule before they get here.
QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString columnType(AttributeType type) {
    switch (type) {
    case AttributeType::Boolean:
    case AttributeType::Integer64:
        return QStringLiteral("INTEGER");
    case AttributeType::String:
    case AttributeType::Dictionary:
        return QStringLiteral("TEXT");
    }
    return QStringLiteral("TEXT");
}

// The stored value as the attribute's type; nothing when the file holds
// something else there (the file is outside input).
std::optional<QVariant> decodeColumn(const AttributeDescription& attribute, const SqliteDatabase::Statement& row,
                                     int column) {
    using ColumnType = SqliteDatabase::Statement::ColumnType;
    const ColumnType stored = row.columnType(column);
    if (stored == ColumnType::Null)
        return QVariant();
    switch (attribute.type) {
    case AttributeType::Boolean:
        if (stored == ColumnType::Integer && (row.columnInt64(column) == 0 || row.columnInt64(column) == 1))
            return QVariant(row.columnInt64(column) == 1);
        return std::nullopt;
    case AttributeType::Integer64:
        if (stored == ColumnType::Integer)
            return QVariant(row.columnInt64(column));
        return std::nullopt;
    case AttributeType::String:
        if (stored == ColumnType::Text)
            return QVariant(row.columnText(column));
        return std::nullopt;
    case AttributeType::Dictionary: {
        if (stored != ColumnType::Text)
            return std::nullopt;
        const auto value = plist::parse(row.columnText(column).toUtf8());
        if (!value || value->typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        return value;
    }
    }
    return std::nullopt;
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
    // A save that found the file busy, and its retry.
    bool savePending = false;
    TimerId retryTimer = 0;
    std::chrono::milliseconds retryDelay = kFirstRetry;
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
    : objectsDidChange(state->subject), path_(std::move(path)), db_(std::move(db)), state_(std::move(state)) {}

ObjectContext::~ObjectContext() {
    if (state_->retryTimer)
        state_->scheduler.cancel(state_->retryTimer);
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
    if (problem)
        *problem = OpenProblem::None;
    if (auto modelError = model.validationError())
        return fail(OpenProblem::Other, *modelError);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(OpenProblem::Other, QStringLiteral("cannot create the folder %1").arg(folder));

    QString reason;
    auto db = SqliteDatabase::open(path, &reason);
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
    // A damaged schema or page shows here, not at some later fetch.
    const auto check = firstRow(QStringLiteral("PRAGMA quick_check(1)"));
    if (!check)
        return fail(problemOf(code), reason);
    if (*check != QLatin1String("ok"))
        return fail(OpenProblem::Damaged, *check);
    // Readers then never wait for a writer, in this process or another.
    const auto journal = firstRow(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!journal || *journal != QLatin1String("wal"))
        logError(QStringLiteral("the store stays in its %1 journal mode: %2")
                     .arg(journal.value_or(QStringLiteral("old")), journal ? QString() : reason),
                 kLogCategory);

    if (version < model.version) {
        QStringList sql;
        for (const EntityDescription& entity : model.entities) {
            QStringList columns{kPrimaryKey + QStringLiteral(" INTEGER PRIMARY KEY")};
            for (const AttributeDescription& attribute : entity.attributes)
                columns << quoted(attribute.name) + QLatin1Char(' ') + columnType(attribute.type);
            sql << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoted(entity.name), columns.join(", "));
        }
        if (!db->exec(QStringLiteral("BEGIN IMMEDIATE"), &reason))
            return fail(problemOf(db->errorCode()), reason);
        auto rollback = [&](const QString& why) {
            const OpenProblem kind = problemOf(db->errorCode());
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
                                 .arg(quoted(entity.name), quoted(attribute.name), columnType(attribute.type));
                if (attribute.unique)
                    alter << QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                 .arg(quoted(entity.name + QStringLiteral("_") + attribute.name +
                                             QStringLiteral("_unique")),
                                      quoted(entity.name), quoted(attribute.name));
            }
            if (!alter.isEmpty() && !db->exec(alter.join("; "), &reason))
                return rollback(reason);
        }
        if (!db->exec(QStringLiteral("PRAGMA user_version = %1; COMMIT").arg(model.version), &reason))
            return rollback(reason);
    }

    auto state = std::make_shared<State>(model, scheduler);
    state->self = state;
    return std::unique_ptr<ObjectContext>(new ObjectContext(path, std::move(db), std::move(state)));
}

std::vector<QVariantMap> ObjectContext::salvageRows(const QString& path, const EntityDescription& entity) {
    std::vector<QVariantMap> rows;
    QString reason;
    auto db = SqliteDatabase::open(path, &reason, SqliteDatabase::Mode::ReadOnly);
    if (!db)
        return rows;
    // Lets the tables that are still sound be read past a damaged schema entry.
    QString ignored;
    db->exec(QStringLiteral("PRAGMA writable_schema = ON"), &ignored);
    QStringList columns;
    for (const AttributeDescription& attribute : entity.attributes)
        columns << quoted(attribute.name);
    auto query = db->prepare(
        QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns.join(", "), quoted(entity.name), kPrimaryKey),
        &reason);
    if (!query) {
        // A table of an older model lacks some columns: take the rows as they are.
        query = db->prepare(QStringLiteral("SELECT * FROM %1").arg(quoted(entity.name)), &reason);
        if (!query)
            return rows;
    }
    while (query->step() == SqliteDatabase::Statement::Step::Row) {
        QVariantMap row;
        for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
            const AttributeDescription& attribute = entity.attributes[i];
            const int column = query->columnIndex(attribute.name);
            if (column < 0)
                continue;
            if (const auto value = decodeColumn(attribute, *query, column); value && value->isValid())
                row.insert(attribute.name, *value);
        }
        rows.push_back(std::move(row));
    }
    return rows;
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
    std::vector<std::pair<qint64, std::vector<QVariant>>> read;
    SqliteDatabase::Statement::Step step;
    while ((step = query->step()) == SqliteDatabase::Statement::Step::Row) {
        const qint64 key = query->columnInt64(0);
        // The live object wins over the file: it may hold unsaved changes.
        if (registered.count(key))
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
    bool busy = false;
    auto error = write(&busy);
    if (!busy) {
        state_->savePending = false;
        state_->retryDelay = kFirstRetry;
        return error;
    }
    // The objects keep the changes, and everyone sees them; they reach the
    // file as soon as the other program lets go.
    state_->savePending = true;
    if (!state_->retryTimer) {
        state_->retryTimer = state_->scheduler.after(state_->retryDelay, [this] { retrySave(); });
        state_->retryDelay = std::min(state_->retryDelay * 2, kLongestRetry);
    }
    return std::nullopt;
}

void ObjectContext::retrySave() {
    state_->retryTimer = 0;
    if (!state_->savePending)
        return;
    if (auto error = save())
        logError(QStringLiteral("saving the changes that waited for %1 failed: %2").arg(path_, *error),
                 kLogCategory);
}

bool ObjectContext::hasPendingSave() const {
    return state_->savePending;
}

std::optional<QString> ObjectContext::finishPendingSave(std::chrono::milliseconds bound) {
    if (state_->retryTimer)
        state_->scheduler.cancel(state_->retryTimer);
    state_->retryTimer = 0;
    state_->savePending = false;
    db_->setBusyTimeout(static_cast<int>(bound.count()));
    bool busy = false;
    auto error = write(&busy);
    db_->setBusyTimeout(0);
    return error;
}

std::optional<QString> ObjectContext::write(bool* busy) {
    struct Write {
        ManagedObject* object;
        QString sql;
        std::vector<QVariant> values;
    };
    std::vector<Write> writes;
    // Appends the attribute's value as bound for its column; the reason when it cannot be written.
    const auto addValue = [](Write& write, std::size_t i) -> std::optional<QString> {
        const ManagedObject& object = *write.object;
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
        Write write{object.get(), {}, {}};
        QStringList columns;
        QStringList marks;
        for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
            if (auto error = addValue(write, i))
                return error;
            columns << quoted(entity.attributes[i].name);
            marks << QStringLiteral("?");
        }
        write.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(quoted(entity.name), columns.join(", "), marks.join(", "));
        writes.push_back(std::move(write));
    }
    for (const auto& rows : state_->registered) {
        for (const auto& [key, object] : rows) {
            if (object->changed_.empty())
                continue;
            const EntityDescription& entity = object->entity();
            Write write{object.get(), {}, {}};
            QStringList assignments;
            for (int index : object->changed_) {
                const auto i = static_cast<std::size_t>(index);
                if (auto error = addValue(write, i))
                    return error;
                assignments << quoted(entity.attributes[i].name) + QStringLiteral(" = ?");
            }
            write.values.push_back(QVariant(key));
            write.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                            .arg(quoted(entity.name), assignments.join(", "), kPrimaryKey);
            writes.push_back(std::move(write));
        }
    }
    if (writes.empty())
        return std::nullopt;

    QString reason;
    if (!db_->exec(QStringLiteral("BEGIN IMMEDIATE"), &reason)) {
        *busy = SqliteDatabase::isBusy(db_->errorCode());
        return reason;
    }
    // code: the result code of the call that failed, 0 when none did.
    const auto rollback = [this, busy](const QString& why, int code = 0) -> std::optional<QString> {
        *busy = SqliteDatabase::isBusy(code);
        QString ignored;
        if (!db_->exec(QStringLiteral("ROLLBACK"), &ignored))
            logError(QStringLiteral("rollback failed: %1").arg(ignored), kLogCategory);
        return why;
    };
    std::map<ManagedObject*, qint64> newKeys;
    for (const Write& write : writes) {
        auto statement = db_->prepare(write.sql, &reason);
        if (!statement)
            return rollback(reason, db_->errorCode());
        for (std::size_t i = 0; i < write.values.size(); ++i) {
            if (!statement->bind(static_cast<int>(i) + 1, write.values[i]))
                return rollback(statement->errorText());
        }
        if (statement->step() != SqliteDatabase::Statement::Step::Done)
            return rollback(statement->errorText(), statement->errorCode());
        if (write.object->isInserted()) {
            newKeys[write.object] = db_->lastInsertRowId();
        } else if (db_->changes() != 1) {
            return rollback(
                QStringLiteral("%1 row %2 is gone").arg(write.object->entity().name).arg(*write.object->rowId_));
        }
    }
    if (!db_->exec(QStringLiteral("COMMIT"), &reason))
        return rollback(reason, db_->errorCode());

    // Only now, with the file written, do the objects take their row keys.
    for (const ManagedObjectPtr& object : state_->inserted) {
        object->rowId_ = newKeys.at(object.get());
        state_->registered[static_cast<std::size_t>(object->entityIndex_)].emplace(*object->rowId_, object);
    }
    state_->inserted.clear();
    for (const auto& rows : state_->registered) {
        for (const auto& [key, object] : rows)
            object->changed_.clear();
    }
    return std::nullopt;
}

} // namespace zv
