#include "platform/store/ObjectContext.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Scheduler.h"
#include "platform/store/SqliteDatabase.h"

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

ObjectContext::~ObjectContext() = default;

const ObjectModel& ObjectContext::model() const {
    return *state_->model;
}

std::unique_ptr<ObjectContext> ObjectContext::open(const QString& path, const ObjectModel& model, Scheduler& scheduler,
                                                   QString* error) {
    auto fail = [&](const QString& reason) -> std::unique_ptr<ObjectContext> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return nullptr;
    };
    if (auto modelError = model.validationError())
        return fail(*modelError);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create the folder %1").arg(folder));

    QString reason;
    auto db = SqliteDatabase::open(path, &reason);
    if (!db)
        return fail(reason);

    // Reading the version is the first real read, so a file that is not a
    // database fails here.
    auto versionQuery = db->prepare(QStringLiteral("PRAGMA user_version"), &reason);
    if (!versionQuery)
        return fail(reason);
    if (versionQuery->step() != SqliteDatabase::Statement::Step::Row)
        return fail(versionQuery->errorText());
    const qint64 version = versionQuery->columnInt64(0);
    versionQuery.reset();
    if (version > model.version)
        return fail(QStringLiteral("written by a newer version (%1) of the program").arg(version));

    if (version < model.version) {
        QStringList sql;
        for (const EntityDescription& entity : model.entities) {
            QStringList columns{kPrimaryKey + QStringLiteral(" INTEGER PRIMARY KEY")};
            for (const AttributeDescription& attribute : entity.attributes)
                columns << quoted(attribute.name) + QLatin1Char(' ') + columnType(attribute.type);
            sql << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoted(entity.name), columns.join(", "));
        }
        if (!db->exec(QStringLiteral("BEGIN IMMEDIATE"), &reason))
            return fail(reason);
        auto rollback = [&](const QString& why) {
            QString ignored;
            db->exec(QStringLiteral("ROLLBACK"), &ignored);
            return fail(why);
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
    const EntityDescription& entity = state_->model->entities[static_cast<std::size_t>(entityIndex)];
    if (auto requestError = request.validationError(entity))
        return fail(*requestError);

    QStringList columns{kPrimaryKey};
    for (const AttributeDescription& attribute : entity.attributes)
        columns << quoted(attribute.name);
    QString reason;
    auto query = db_->prepare(
        QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns.join(", "), quoted(entity.name), kPrimaryKey),
        &reason);
    if (!query)
        return fail(reason);

    auto& registered = state_->registered[static_cast<std::size_t>(entityIndex)];
    std::vector<ManagedObjectPtr> objects;
    SqliteDatabase::Statement::Step step;
    while ((step = query->step()) == SqliteDatabase::Statement::Step::Row) {
        const qint64 key = query->columnInt64(0);
        auto found = registered.find(key);
        if (found != registered.end()) {
            // The live object wins over the file: it may hold unsaved changes.
            objects.push_back(found->second);
            continue;
        }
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
        ManagedObjectPtr object(
            new ManagedObject(state_->entity(entityIndex), entityIndex, std::move(values), key, state_->changeHook()));
        registered.emplace(key, object);
        objects.push_back(std::move(object));
    }
    if (step == SqliteDatabase::Statement::Step::Error)
        return fail(query->errorText());

    for (const ManagedObjectPtr& object : state_->inserted) {
        if (object->entityIndex_ == entityIndex)
            objects.push_back(object);
    }
    if (request.predicate) {
        std::erase_if(objects, [&](const ManagedObjectPtr& object) { return !request.predicate->evaluate(*object); });
    }
    request.sort(objects);
    return objects;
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
    if (!db_->exec(QStringLiteral("BEGIN IMMEDIATE"), &reason))
        return reason;
    const auto rollback = [this](const QString& why) -> std::optional<QString> {
        QString ignored;
        if (!db_->exec(QStringLiteral("ROLLBACK"), &ignored))
            logError(QStringLiteral("rollback failed: %1").arg(ignored), kLogCategory);
        return why;
    };
    std::map<ManagedObject*, qint64> newKeys;
    for (const Write& write : writes) {
        auto statement = db_->prepare(write.sql, &reason);
        if (!statement)
            return rollback(reason);
        for (std::size_t i = 0; i < write.values.size(); ++i) {
            if (!statement->bind(static_cast<int>(i) + 1, write.values[i]))
                return rollback(statement->errorText());
        }
        if (statement->step() != SqliteDatabase::Statement::Step::Done)
            return rollback(statement->errorText());
        if (write.object->isInserted()) {
            newKeys[write.object] = db_->lastInsertRowId();
        } else if (db_->changes() != 1) {
            return rollback(
                QStringLiteral("%1 row %2 is gone").arg(write.object->entity().name).arg(*write.object->rowId_));
        }
    }
    if (!db_->exec(QStringLiteral("COMMIT"), &reason))
        return rollback(reason);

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
