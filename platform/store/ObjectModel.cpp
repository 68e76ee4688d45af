/*
 * Checks attribute values against their declared types, looks up entities and attributes by name,
 * and validates a whole model. normalized turns an accepted value into the form it is kept in: an
 * empty QVariant for no value, a qint64 for any integer, or the value unchanged; std::nullopt
 * means the value does not fit the type. The lookups scan in order, so the first match wins, and
 * they answer -1 or nullptr when nothing matches. validationError applies normalized to every
 * attribute's default.
 */
#include "platform/store/ObjectModel.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/PropertyList.h"

#include <QSet>
#include <limits>

namespace zv {

std::optional<QVariant> AttributeDescription::normalized(const QVariant& value) const {
    // Any invalid or null value, whatever its type, counts as no value and is accepted.
    if (!value.isValid() || value.isNull())
        return QVariant();
    const int typeId = value.typeId();
    switch (type) {
    case AttributeType::Boolean:
        if (typeId == QMetaType::Bool)
            return value;
        return std::nullopt;
    case AttributeType::Integer64:
        switch (typeId) {
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UInt:
        case QMetaType::UShort:
            // Every one of these types fits in qint64, so the value is simply widened.
            return QVariant(value.toLongLong());
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // A larger unsigned value, such as 2^63, would come out negative from toLongLong, so
            // it is refused.
            if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return QVariant(value.toLongLong());
        default:
            return std::nullopt;
        }
    case AttributeType::String:
        if (typeId == QMetaType::QString)
            return value;
        return std::nullopt;
    case AttributeType::Dictionary:
        // Only what a property list can carry, so that a save can always write it.
        if (typeId == QMetaType::QVariantMap && plist::toXml(value))
            return value;
        return std::nullopt;
    }
    // Reached only for a type outside the enumerators.
    return std::nullopt;
}

int EntityDescription::indexOf(const QString& attributeName) const {
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name == attributeName)
            return static_cast<int>(i);
    }
    return -1;
}

const EntityDescription* ObjectModel::entity(const QString& name) const {
    const int index = entityIndex(name);
    return index < 0 ? nullptr : &entities[static_cast<std::size_t>(index)];
}

int ObjectModel::entityIndex(const QString& name) const {
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (entities[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

// A letter, then up to 63 letters, digits or underscores.
bool isIdentifier(const QString& name) {
    const auto allowed = [](QChar c) { return ascii::isLetterOrDigit(c) || c == u'_'; };
    // The first character is read only after isRunOf has checked a length of 1 to 64, so front()
    // never sees an empty name.
    return ascii::isRunOf(name, 1, 64, allowed) && ascii::isLetter(name.front());
}

} // namespace

std::optional<QString> ObjectModel::validationError() const {
    if (version < 1)
        return QStringLiteral("model version must be positive");
    QSet<QString> entityNames;
    for (const EntityDescription& entity : entities) {
        if (!isIdentifier(entity.name) || entityNames.contains(entity.name))
            return QStringLiteral("bad or repeated entity name \"%1\"").arg(entity.name);
        entityNames.insert(entity.name);
        // This set starts empty for each entity, so two entities may use the same attribute name.
        QSet<QString> attributeNames;
        for (const AttributeDescription& attribute : entity.attributes) {
            if (!isIdentifier(attribute.name) || attributeNames.contains(attribute.name))
                return QStringLiteral("bad or repeated attribute name \"%1.%2\"").arg(entity.name, attribute.name);
            attributeNames.insert(attribute.name);
            // A null default passes this check, because normalized accepts it as no value.
            const auto defaultValue = attribute.normalized(attribute.defaultValue);
            if (!defaultValue)
                return QStringLiteral("default of %1.%2 has the wrong type").arg(entity.name, attribute.name);
        }
    }
    return std::nullopt;
}

} // namespace zv
