#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <vector>

namespace zv {

class ManagedObject;
struct EntityDescription;

// A condition on an object's attributes, evaluated in memory over the live
// objects so that unsaved changes count.
class Predicate {
public:
    // attribute = value (a null value matches an absent attribute).
    static Predicate equals(const QString& attribute, const QVariant& value);
    // The attribute equals one of the values.
    static Predicate in(const QString& attribute, const QVariantList& values);
    // Every one of the predicates holds (true for none).
    static Predicate allOf(std::vector<Predicate> predicates);

    bool evaluate(const ManagedObject& object) const;
    // Nothing when every attribute named exists in the entity.
    std::optional<QString> validationError(const EntityDescription& entity) const;

private:
    enum class Kind { Equals, In, AllOf };
    Kind kind_ = Kind::AllOf;
    QString attribute_;
    QVariantList values_;
    std::vector<Predicate> children_;
};

} // namespace zv
