#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace zv {

enum class AttributeType { Boolean, Integer64, String, Dictionary };

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;
    bool optional = true;
    // What a new object holds; nothing (null) unless given.
    QVariant defaultValue;
    // Backed by a unique index: no two saved rows share a non-null value.
    bool unique = false;

    // The value in this attribute's own representation (bool, qint64, QString,
    // QVariantMap of property-list values; null stays null). Nothing when the
    // value has another type.
    std::optional<QVariant> normalized(const QVariant& value) const;
};

struct EntityDescription {
    QString name;
    std::vector<AttributeDescription> attributes;

    // The attribute's position, or -1.
    int indexOf(const QString& attributeName) const;
};

// What the store holds. The version is kept in the file; a store written by a
// newer model is refused rather than guessed at.
struct ObjectModel {
    int version = 1;
    std::vector<EntityDescription> entities;

    const EntityDescription* entity(const QString& name) const;
    int entityIndex(const QString& name) const;
    // Names become SQL identifiers, so they are restricted to letters, digits
    // and underscores (starting with a letter); nothing when the model is sound.
    std::optional<QString> validationError() const;
};

} // namespace zv
