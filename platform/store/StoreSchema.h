#pragma once

#include "platform/store/ObjectModel.h"

#include <QString>
#include <optional>
#include <vector>

namespace zv {

class SqliteDatabase;

// The tables and indexes of a model's store as this program makes them, and
// the check that a file holds those and nothing else. The file is outside
// input: whatever else its schema holds (a view or a virtual table in place
// of a table, a trigger, a constraint) SQLite would run from the program's
// own statements, without end if it was made so.
class StoreSchema {
public:
    // The row key's column; model names start with a letter, so no attribute can take it.
    static constexpr const char* kRowKey = "_pk";
    // More rows than a store of ours ever holds (one per switch of the
    // catalogue), and more bytes: a file with more is not read into memory.
    static constexpr qint64 kMaxRows = 10000;
    static constexpr qint64 kMaxBytes = 64 * 1024 * 1024;

    // One entry of the file's schema table, its text as SQLite keeps it.
    struct Object {
        QString type; // "table" or "index"
        QString name;
        QString table;
        QString sql;
        bool operator==(const Object&) const = default;
    };

    explicit StoreSchema(const ObjectModel& model) : model_(model) {}

    // What a store of the model holds once made or brought up to date.
    std::vector<Object> objects() const;

    // Names are checked against the model's identifier rule before they get here.
    static QString quoted(const QString& name);
    static QString columnType(AttributeType type);
    // The parts of the statements that make the model's objects: what
    // follows "CREATE TABLE" and "CREATE UNIQUE INDEX", which is also what
    // SQLite keeps after those words.
    static QString tableDefinition(const EntityDescription& entity);
    static QString uniqueIndexDefinition(const EntityDescription& entity, const AttributeDescription& attribute);

    enum class Match {
        Exact,
        // A file of an older model (or a new, empty one) that is still to be
        // brought up to this one: objects may be missing and its tables may
        // lack columns, but it holds nothing this program does not make.
        OlderModel,
    };
    // Why the file's schema is not the model's; nothing when it is. A
    // statement that fails leaves its result code in *code (else 0).
    std::optional<QString> mismatch(SqliteDatabase& db, Match match, int* code) const;
    // Why the file is not read whole: larger than kMaxBytes, or a table of
    // more than kMaxRows rows (counted no further); nothing when it is within
    // the bounds. A statement that fails leaves its result code in *code.
    std::optional<QString> beyondBounds(SqliteDatabase& db, int* code) const;

private:
    static QString uniqueIndexName(const EntityDescription& entity, const AttributeDescription& attribute);

    const ObjectModel& model_;
};

} // namespace zv
