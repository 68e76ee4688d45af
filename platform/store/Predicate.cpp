/*
 * Builds predicates as small trees, where Equals and In leaves name one attribute and a list of
 * candidate values and AllOf nodes hold children. evaluate walks the tree against one object and
 * stops AllOf at the first false child. evaluate looks the attribute up by position, so it expects
 * a name the entity has; validationError walks the tree the same way and reports any name the
 * entity lacks.
 */
#include "platform/store/Predicate.h"

#include "platform/store/ManagedObject.h"

namespace zv {

Predicate Predicate::equals(const QString& attribute, const QVariant& value) {
    Predicate p;
    p.kind_ = Kind::Equals;
    p.attribute_ = attribute;
    // Equals is kept as a one-value In, so evaluate handles both kinds with the same loop.
    p.values_ = {value};
    return p;
}

Predicate Predicate::in(const QString& attribute, const QVariantList& values) {
    Predicate p;
    p.kind_ = Kind::In;
    p.attribute_ = attribute;
    p.values_ = values;
    return p;
}

Predicate Predicate::allOf(std::vector<Predicate> predicates) {
    Predicate p;
    p.kind_ = Kind::AllOf;
    p.children_ = std::move(predicates);
    return p;
}

bool Predicate::evaluate(const ManagedObject& object) const {
    if (kind_ == Kind::AllOf) {
        for (const Predicate& child : children_) {
            if (!child.evaluate(object))
                return false;
        }
        return true;
    }
    const EntityDescription& entity = object.entity();
    const AttributeDescription& attribute = entity.attributes[static_cast<std::size_t>(entity.indexOf(attribute_))];
    const QVariant actual = object.value(attribute_);
    for (const QVariant& candidate : values_) {
        // Compare in the attribute's own representation: an int argument finds a
        // 64-bit value, and a value of another type finds nothing.
        const auto wanted = attribute.normalized(candidate);
        if (!wanted)
            continue;
        // A null candidate matches only a null value. Example: equals("x", 5) matches x holding
        // qint64 5, because normalized turns the int into a qint64 first.
        if (wanted->isNull() ? actual.isNull() : (!actual.isNull() && actual == *wanted))
            return true;
    }
    return false;
}

std::optional<QString> Predicate::validationError(const EntityDescription& entity) const {
    if (kind_ == Kind::AllOf) {
        for (const Predicate& child : children_) {
            if (auto error = child.validationError(entity))
                return error;
        }
        return std::nullopt;
    }
    if (entity.indexOf(attribute_) < 0)
        return QStringLiteral("%1 has no attribute \"%2\"").arg(entity.name, attribute_);
    return std::nullopt;
}

} // namespace zv
