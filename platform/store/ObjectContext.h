#pragma once

#include "platform/reactive/Publisher.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectModel.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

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

    // Opens the file, creating it and its folder when missing, and brings its
    // tables up to the model. Nothing and the reason when the folder cannot be
    // made, the file is not a store, or a newer model wrote it.
    static std::unique_ptr<ObjectContext> open(const QString& path, const ObjectModel& model, Scheduler& scheduler,
                                               QString* error);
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
    [[nodiscard]] std::optional<QString> save();

    // The objects inserted or changed (saved or not), delivered once per turn
    // of the main queue after the changes.
    const SubjectPtr<Changes> objectsDidChange;

private:
    struct State;
    ObjectContext(QString path, std::unique_ptr<SqliteDatabase> db, std::shared_ptr<State> state);

    QString path_;
    std::unique_ptr<SqliteDatabase> db_;
    std::shared_ptr<State> state_;
};

} // namespace zv
