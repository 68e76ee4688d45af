/*
 * Derives from an ObjectModel the exact CREATE statements this program issues and compares them
 * with the file's sqlite_master. objects lists each entity's table, followed by one index per
 * unique attribute. mismatch matches the file's entries by name and rejects anything extra, of the
 * wrong type or table, or with different SQL text; it lets an older table pass when asked to.
 * beyondBounds checks the file size and the row count of each table before anything is read. The
 * generated text must stay byte-identical to what SQLite keeps, or files this program made would
 * stop matching.
 */
#include "platform/store/StoreSchema.h"

#include "platform/store/SqliteDatabase.h"

#include <QStringList>
#include <map>

namespace zv {

QString StoreSchema::quoted(const QString& name) {
    // Embedded quotes are not escaped; names reach here only after ObjectModel's identifier check.
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString StoreSchema::columnType(AttributeType type) {
    switch (type) {
    case AttributeType::Boolean:
    case AttributeType::Integer64:
        return QStringLiteral("INTEGER");
    case AttributeType::String:
    case AttributeType::Dictionary:
        return QStringLiteral("TEXT");
    }
    // Reached only for a value outside the enumerators, so the function returns on every path.
    return QStringLiteral("TEXT");
}

QString StoreSchema::tableDefinition(const EntityDescription& entity) {
    // The row key always comes first, then the attributes in model order. Example: entity Switch
    // with a String attribute name gives "Switch" ("_pk" INTEGER PRIMARY KEY, "name" TEXT).
    QStringList columns{quoted(QLatin1String(kRowKey)) + QStringLiteral(" INTEGER PRIMARY KEY")};
    for (const AttributeDescription& attribute : entity.attributes)
        columns << quoted(attribute.name) + QLatin1Char(' ') + columnType(attribute.type);
    return QStringLiteral("%1 (%2)").arg(quoted(entity.name), columns.join(QStringLiteral(", ")));
}

QString StoreSchema::uniqueIndexName(const EntityDescription& entity, const AttributeDescription& attribute) {
    // Example: entity Switch with attribute name gives Switch_name_unique.
    return entity.name + QStringLiteral("_") + attribute.name + QStringLiteral("_unique");
}

QString StoreSchema::uniqueIndexDefinition(const EntityDescription& entity, const AttributeDescription& attribute) {
    return QStringLiteral("%1 ON %2 (%3)")
        .arg(quoted(uniqueIndexName(entity, attribute)), quoted(entity.name), quoted(attribute.name));
}

std::vector<StoreSchema::Object> StoreSchema::objects() const {
    std::vector<Object> objects;
    for (const EntityDescription& entity : model_.entities) {
        objects.push_back({QStringLiteral("table"), entity.name, entity.name,
                           QStringLiteral("CREATE TABLE ") + tableDefinition(entity)});
        for (const AttributeDescription& attribute : entity.attributes) {
            if (!attribute.unique)
                continue;
            objects.push_back({QStringLiteral("index"), uniqueIndexName(entity, attribute), entity.name,
                               QStringLiteral("CREATE UNIQUE INDEX ") + uniqueIndexDefinition(entity, attribute)});
        }
    }
    return objects;
}

std::optional<QString> StoreSchema::mismatch(SqliteDatabase& db, Match match, int* code) const {
    *code = 0;
    std::map<QString, Object> expected;
    // Keyed by name, since tables and indexes share one namespace in SQLite's schema.
    for (Object& object : objects())
        expected.emplace(object.name, std::move(object));

    QString reason;
    // Reading the schema table parses every entry, so a damaged one fails here.
    auto query = db.prepare(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"), &reason);
    if (!query) {
        *code = db.errorCode();
        return reason;
    }
    std::map<QString, Object> found;
    SqliteDatabase::Statement::Step step;
    while ((step = query->step()) == SqliteDatabase::Statement::Step::Row) {
        Object object{query->columnText(0), query->columnText(1), query->columnText(2), query->columnText(3)};
        const QString name = object.name;
        // emplace keeps the first row if two rows share a name.
        found.emplace(name, std::move(object));
    }
    if (step == SqliteDatabase::Statement::Step::Error) {
        *code = query->errorCode();
        return query->errorText();
    }

    for (const auto& [name, object] : found) {
        const auto wanted = expected.find(name);
        if (wanted == expected.end())
            return QStringLiteral("it holds the %1 %2, which this program does not make").arg(object.type, name);
        if (object.type != wanted->second.type)
            return QStringLiteral("the %1 %2 stands where this program makes a %3")
                .arg(object.type, name, wanted->second.type);
        if (object.table != wanted->second.table)
            return QStringLiteral("the %1 %2 belongs to %3, not %4")
                .arg(object.type, name, object.table, wanted->second.table);
        // The text is compared as is: SQLite keeps a CREATE statement as issued, so a file made by
        // this program compares equal.
        if (object.sql == wanted->second.sql)
            continue;
        // An older model's table lacks the columns added since; it is still a
        // plain table (SQLite keeps this beginning for no other kind).
        const bool olderTable = match == Match::OlderModel && object.type == QLatin1String("table") &&
                                object.sql.startsWith(QLatin1String("CREATE TABLE "));
        if (!olderTable)
            return QStringLiteral("the %1 %2 is not as this program makes it").arg(object.type, name);
    }
    // Only Exact requires every expected object to be present, so a new, empty file passes under
    // OlderModel.
    if (match == Match::Exact) {
        for (const auto& [name, object] : expected)
            if (!found.count(name))
                return QStringLiteral("the %1 %2 is missing").arg(object.type, name);
    }
    return std::nullopt;
}

std::optional<QString> StoreSchema::beyondBounds(SqliteDatabase& db, int* code) const {
    *code = 0;
    QString reason;
    // The first column of a statement's first row; nothing when it fails.
    const auto number = [&](const QString& sql) -> std::optional<qint64> {
        auto query = db.prepare(sql, &reason);
        if (!query) {
            *code = db.errorCode();
            return std::nullopt;
        }
        if (query->step() != SqliteDatabase::Statement::Step::Row) {
            *code = query->errorCode();
            reason = query->errorText();
            return std::nullopt;
        }
        return query->columnInt64(0);
    };
    // The size as the file and its write-ahead log make it now.
    const auto pages = number(QStringLiteral("PRAGMA page_count"));
    // page_size is queried only after page_count succeeds, so the first failure's reason and code
    // are kept.
    const auto pageSize = pages ? number(QStringLiteral("PRAGMA page_size")) : std::nullopt;
    if (!pages || !pageSize)
        return reason;
    // Example: 16384 pages of 4096 bytes is exactly 64 MiB and passes; one more page fails.
    if (*pages * *pageSize > kMaxBytes)
        return QStringLiteral("it is larger than %1 MiB").arg(kMaxBytes / (1024 * 1024));
    for (const EntityDescription& entity : model_.entities) {
        // The inner LIMIT stops counting at kMaxRows + 1, so even a huge table costs at most 10001
        // row visits, and a result of 10001 means it is over the limit.
        const auto rows = number(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT %2)")
                                     .arg(quoted(entity.name))
                                     .arg(kMaxRows + 1));
        if (!rows)
            return reason;
        if (*rows > kMaxRows)
            return QStringLiteral("%1 holds more than %2 rows").arg(entity.name).arg(kMaxRows);
    }
    return std::nullopt;
}

} // namespace zv
