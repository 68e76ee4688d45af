#pragma once

#include "platform/store/ManagedObject.h"
#include "platform/store/Predicate.h"

#include <QString>
#include <optional>
#include <vector>

namespace zv {

struct SortDescriptor {
    QString attribute;
    bool ascending = true;
};

// Which objects of one entity to fetch, and in which order. Without sort
// descriptors the order is that of the saved rows, then the unsaved objects in
// the order they were made.
struct FetchRequest {
    QString entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;

    explicit FetchRequest(QString entity) : entityName(std::move(entity)) {}

    // Nothing when every attribute named exists and can be sorted by.
    std::optional<QString> validationError(const EntityDescription& entity) const;
    // Sorts objects of the entity by the sort descriptors, keeping the order of
    // equal ones; an absent value sorts first.
    void sort(std::vector<ManagedObjectPtr>& objects) const;
};

} // namespace zv
