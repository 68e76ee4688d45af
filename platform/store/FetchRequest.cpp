/*
 * Checks a fetch request against an entity and orders fetched objects by its sort descriptors.
 * validationError rejects sort keys that the entity lacks or that hold dictionaries. sort then
 * looks up each descriptor's attribute index without checking it, so it relies on that validation
 * having passed first; compareValues gives the per-type three-way order both depend on.
 */
#include "platform/store/FetchRequest.h"

#include <algorithm>

namespace zv {
namespace {

// Three-way comparison giving negative, zero or positive. A null value orders before any non-null
// one and equals another null. Dictionaries always compare equal, so they never decide an order.
int compareValues(AttributeType type, const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    switch (type) {
    case AttributeType::Boolean:
        // Example: false minus true gives -1, so false sorts before true.
        return static_cast<int>(a.toBool()) - static_cast<int>(b.toBool());
    case AttributeType::Integer64: {
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case AttributeType::String:
        return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
    case AttributeType::Dictionary:
        return 0;
    }
    return 0;
}

} // namespace

std::optional<QString> FetchRequest::validationError(const EntityDescription& entity) const {
    if (predicate) {
        if (auto error = predicate->validationError(entity))
            return error;
    }
    for (const SortDescriptor& descriptor : sortDescriptors) {
        const int index = entity.indexOf(descriptor.attribute);
        if (index < 0 || entity.attributes[static_cast<std::size_t>(index)].type == AttributeType::Dictionary)
            return QStringLiteral("cannot sort %1 by \"%2\"").arg(entity.name, descriptor.attribute);
    }
    return std::nullopt;
}

void FetchRequest::sort(std::vector<ManagedObjectPtr>& objects) const {
    if (sortDescriptors.empty())
        return;
    // stable_sort keeps objects that tie on every descriptor in their incoming order. The first
    // descriptor whose values differ decides; a descending one flips the test, so an order of -1
    // with ascending false returns false.
    std::stable_sort(objects.begin(), objects.end(), [this](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
        const EntityDescription& entity = a->entity();
        for (const SortDescriptor& descriptor : sortDescriptors) {
            const int index = entity.indexOf(descriptor.attribute);
            const int order = compareValues(entity.attributes[static_cast<std::size_t>(index)].type,
                                            a->value(descriptor.attribute), b->value(descriptor.attribute));
            if (order != 0)
                return descriptor.ascending ? order < 0 : order > 0;
        }
        return false;
    });
}

} // namespace zv
