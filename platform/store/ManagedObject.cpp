/*
 * Reads and writes a managed object's attribute values by name. Each write is normalized to the
 * attribute's type, and each real change is recorded for the context's next save.
 */
#include "platform/store/ManagedObject.h"

#include "platform/foundation/Log.h"

namespace zv {

ManagedObject::ManagedObject(std::shared_ptr<const EntityDescription> entity, int entityIndex,
                             std::vector<QVariant> values, std::optional<qint64> rowId, ChangeHook onChange)
    : entity_(std::move(entity)), entityIndex_(entityIndex), values_(std::move(values)), rowId_(rowId),
      onChange_(std::move(onChange)) {}

int ManagedObject::attributeIndex(const QString& attribute) const {
    const int index = entity_->indexOf(attribute);
    // Stops the program, so callers only ever get an index within the entity's attributes.
    if (index < 0)
        fatal(QStringLiteral("%1 has no attribute \"%2\"").arg(entity_->name, attribute));
    return index;
}

QVariant ManagedObject::value(const QString& attribute) const {
    return values_[static_cast<std::size_t>(attributeIndex(attribute))];
}

void ManagedObject::setValue(const QString& attribute, const QVariant& value) {
    const int index = attributeIndex(attribute);
    const auto normalized = entity_->attributes[static_cast<std::size_t>(index)].normalized(value);
    if (!normalized)
        fatal(QStringLiteral("%1.%2 cannot hold a value of type %3")
                  .arg(entity_->name, attribute, QString::fromLatin1(value.typeName())));
    QVariant& slot = values_[static_cast<std::size_t>(index)];
    // Setting what is already there is no change: nobody needs to redraw for it.
    if (slot.isNull() == normalized->isNull() && slot == *normalized)
        return;
    slot = *normalized;
    // Each write stamps the attribute with a new count: writes at counts 3 then 5 leave 5. A save
    // that captured count 4 then clears only entries at or below 4, so this one stays.
    changed_[index] = ++changeCount_;
    if (onChange_)
        onChange_(*this);
}

} // namespace zv
