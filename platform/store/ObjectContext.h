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
// objects until save() writes them in one transaction. The transaction runs
// on a writer thread of the context's, with a connection of its own, so the
// main thread never waits on the disk; the objects are the truth meanwhile.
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
    // Writes every insert and change in one transaction, on the writer's
    // thread; never waits. Returns the reason at once only when the changes
    // cannot be written at all (a required attribute without a value). One
    // save is under way at a time: a save asked for meanwhile writes, once it
    // is done, every change made by then. hasPendingSave() is true until the
    // file holds the changes. A write that fails (a full disk, a folder made
    // read-only) leaves the file as it was and the changes in the objects,
    // sends its reason through saveDidFail once, and is retried (50 ms
    // doubling to 2 s) until it is written; so is one that found another
    // program holding the file, which is no failure.
    [[nodiscard]] std::optional<QString> save();
    bool hasPendingSave() const;
    // The objects whose inserts or changes the file does not hold yet (also
    // while they are being written).
    std::vector<ManagedObjectPtr> unsavedObjects() const;
    // For a quit: waits for the save under way, then saves what is still
    // unsaved, waiting for the file up to the bound (and for the write itself
    // a little longer). The reason when the file does not hold everything.
    [[nodiscard]] std::optional<QString> finishPendingSave(std::chrono::milliseconds bound);

    // The objects inserted or changed (saved or not), delivered once per turn
    // of the main queue after the changes.
    const SubjectPtr<Changes> objectsDidChange;
    // The reason a save failed for any cause but another program holding the
    // file (a full disk, a folder made read-only); a retry that fails the same
    // way is not sent again.
    const SubjectPtr<QString> saveDidFail;
    // Sent each time a save reached the file.
    const SubjectPtr<bool> didSave;

private:
    struct State;
    struct SaveBatch;
    struct SaveOutcome;
    ObjectContext(QString path, std::unique_ptr<SqliteDatabase> db, std::shared_ptr<State> state);
    // The statements of every insert and change; the reason when one cannot be written.
    std::optional<QString> prepareSave(SaveBatch* batch) const;
    void startSave(SaveBatch batch, std::chrono::milliseconds busyWait);
    void finishSave(const SaveBatch& batch, const SaveOutcome& outcome);
    void retrySave();

    QString path_;
    std::unique_ptr<SqliteDatabase> db_;
    std::shared_ptr<State> state_;
};

} // namespace zv
