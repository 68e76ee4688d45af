#pragma once

#include "platform/store/ObjectModel.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

class ObjectContext;

// One row of the store as a live object. Its context hands out the same object
// for the same row every time, so identity can stand for the row. Changes stay
// in the object until its context saves them.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }

    // A null QVariant when the attribute has no value. Stops the program for a
    // name the entity does not have.
    QVariant value(const QString& attribute) const;
    // Stops the program for an unknown name or a value of the wrong type (a
    // programming error, as with any failed precondition).
    void setValue(const QString& attribute, const QVariant& value);

    // Made in its context and never saved yet.
    bool isInserted() const { return !rowId_.has_value(); }
    // Inserted, or changed since the last save reached the file.
    bool hasChanges() const { return isInserted() || !changed_.empty(); }
    std::optional<qint64> rowId() const { return rowId_; }

private:
    friend class ObjectContext;
    using ChangeHook = std::function<void(ManagedObject&)>;

    ManagedObject(std::shared_ptr<const EntityDescription> entity, int entityIndex, std::vector<QVariant> values,
                  std::optional<qint64> rowId, ChangeHook onChange);
    int attributeIndex(const QString& attribute) const;

    std::shared_ptr<const EntityDescription> entity_;
    int entityIndex_ = 0;
    std::vector<QVariant> values_;
    std::optional<qint64> rowId_;
    // The attributes changed since the last save that reached the file, each
    // with the count of changes at its latest: a save under way clears only
    // what it wrote.
    std::map<int, quint64> changed_;
    quint64 changeCount_ = 0;
    ChangeHook onChange_;
};

using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

} // namespace zv
