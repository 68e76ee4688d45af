#pragma once

#include "platform/reactive/Publisher.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectModel.h"

#include <QString>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

class Clock;
class Scheduler;
class SqliteDatabase;

// The live objects of one SQLite store file, on the main thread. Every row is
// one object for as long as the context lives; inserts and changes stay in the
// objects until save() writes them in one transaction.
class ObjectContext {
public:
    struct Changes {
        std::vector<ManagedObjectPtr> inserted;
        std::vector<ManagedObjectPtr> updated;
    };

    enum class OpenProblem {
        None,
        Busy,    // another program holds the file: try again later
        Damaged, // the file is not a store, or a damaged one
        Other,
    };

    // Opens the file, creating it and its folder when missing, and brings its
    // tables up to the model. Nothing and the reason when the folder cannot be
    // made, the file is busy, damaged or not a store, or a newer model wrote it.
    // This path opens a store that lives in memory only, for as long as the context.
    static constexpr const char* kInMemory = ":memory:";
    static std::unique_ptr<ObjectContext> open(const QString& path, const ObjectModel& model, Scheduler& scheduler,
                                               QString* error, OpenProblem* problem = nullptr);

    // What can still be read of an entity's rows in a damaged store file:
    // each row's attributes by name, in row key order. Only a plain table of
    // the entity's name is read, and rows SQLite cannot reach are read from
    // their pages. Bounded in rows, value size, memory and time (the budget on
    // the clock, which must be readable from the calling thread): safe on any
    // file, on any thread.
    static constexpr std::chrono::milliseconds kSalvageBudget{2000};
    static std::vector<QVariantMap> salvageRows(const QString& path, const EntityDescription& entity,
                                                const Clock& clock, std::chrono::milliseconds budget = kSalvageBudget);
    ~ObjectContext();
    ObjectContext(const ObjectContext&) = delete;
    ObjectContext& operator=(const ObjectContext&) = delete;

    const ObjectModel& model() const;
    const QString& path() const { return path_; }

    // A new object with the attributes' defaults; stops the program for an
    // entity the model does not have.
    ManagedObjectPtr insertObject(const QString& entityName);

    // Reads the entity's rows from the file each time, then answers from the
    // live objects (unsaved inserts and changes included). Nothing and the
    // reason when the request is unsound or the file cannot be read.
    std::optional<std::vector<ManagedObjectPtr>> fetch(const FetchRequest& request, QString* error = nullptr);
    std::optional<qint64> count(const FetchRequest& request, QString* error = nullptr);

    bool hasChanges() const;
    // Writes every insert and change in one transaction. On failure nothing is
    // written, the changes stay in the objects, and the reason is returned.
    // While another program holds the file the changes stay in the objects
    // and a retry writes them once it is free: that counts as success, with
    // hasPendingSave() true meanwhile. Never waits.
    [[nodiscard]] std::optional<QString> save();
    bool hasPendingSave() const;
    // The objects whose inserts or changes the file does not hold yet.
    std::vector<ManagedObjectPtr> unsavedObjects() const;
    // For a quit: saves what is pending, waiting for the file up to the bound.
    [[nodiscard]] std::optional<QString> finishPendingSave(std::chrono::milliseconds bound);

    // The objects inserted or changed (saved or not), delivered once per turn
    // of the main queue after the changes.
    const SubjectPtr<Changes> objectsDidChange;
    // The reason, each time a save fails for any cause but another program
    // holding the file (a full disk, a folder made read-only).
    const SubjectPtr<QString> saveDidFail;

private:
    struct State;
    ObjectContext(QString path, std::unique_ptr<SqliteDatabase> db, std::shared_ptr<State> state);
    // The save itself; busy set when another program held the file.
    std::optional<QString> write(bool* busy);
    void retrySave();

    QString path_;
    std::unique_ptr<SqliteDatabase> db_;
    std::shared_ptr<State> state_;
};

} // namespace zv
