#include "Zel_Varnis/core/SwitchDescriptor.h"

#include "platform/foundation/Log.h"
#include "platform/store/ObjectContext.h"

namespace zv {

EntityDescription SwitchDescriptor::entityDescription() {
    const auto text = [](const char* name, bool unique = false) {
        return AttributeDescription{QLatin1String(name), AttributeType::String, true, QVariant(), unique};
    };
    return EntityDescription{
        QLatin1String(kEntityName),
        {
            {QLatin1String(kEnabled), AttributeType::Boolean, false, QVariant(false), false},
            {QLatin1String(kIsCustom), AttributeType::Boolean, false, QVariant(false), false},
            text(kOffImageName),
            text(kOnImageName),
            {QLatin1String(kShortcutDict), AttributeType::Dictionary, true, QVariant(), false},
            {QLatin1String(kSortWeight), AttributeType::Integer64, false, QVariant(qint64(0)), false},
            // The key that ties a catalogue entry to its row: one row per class.
            text(kSwitchClassName, true),
            text(kSwitchIdentifier),
            text(kSwitchName),
        }};
}

FetchRequest SwitchDescriptor::fetchRequest() {
    return FetchRequest(QLatin1String(kEntityName));
}

SwitchDescriptor SwitchDescriptor::insert(ObjectContext& context) {
    return SwitchDescriptor(context.insertObject(QLatin1String(kEntityName)));
}

SwitchDescriptor::SwitchDescriptor(ManagedObjectPtr object) : object_(std::move(object)) {
    if (!object_ || object_->entity().name != QLatin1String(kEntityName))
        fatal(QStringLiteral("SwitchDescriptor made from another kind of object"));
}

bool SwitchDescriptor::enabled() const {
    return object_->value(QLatin1String(kEnabled)).toBool();
}
void SwitchDescriptor::setEnabled(bool enabled) {
    object_->setValue(QLatin1String(kEnabled), enabled);
}

qint64 SwitchDescriptor::sortWeight() const {
    return object_->value(QLatin1String(kSortWeight)).toLongLong();
}
void SwitchDescriptor::setSortWeight(qint64 sortWeight) {
    object_->setValue(QLatin1String(kSortWeight), sortWeight);
}

std::optional<QString> SwitchDescriptor::text(const char* attribute) const {
    const QVariant value = object_->value(QLatin1String(attribute));
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

void SwitchDescriptor::setText(const char* attribute, const std::optional<QString>& value) {
    object_->setValue(QLatin1String(attribute), value ? QVariant(*value) : QVariant());
}

std::optional<QString> SwitchDescriptor::offImageName() const {
    return text(kOffImageName);
}
void SwitchDescriptor::setOffImageName(const std::optional<QString>& name) {
    setText(kOffImageName, name);
}
std::optional<QString> SwitchDescriptor::onImageName() const {
    return text(kOnImageName);
}
void SwitchDescriptor::setOnImageName(const std::optional<QString>& name) {
    setText(kOnImageName, name);
}
std::optional<QString> SwitchDescriptor::switchClassName() const {
    return text(kSwitchClassName);
}
void SwitchDescriptor::setSwitchClassName(const std::optional<QString>& name) {
    setText(kSwitchClassName, name);
}
std::optional<QString> SwitchDescriptor::switchIdentifier() const {
    return text(kSwitchIdentifier);
}
void SwitchDescriptor::setSwitchIdentifier(const std::optional<QString>& identifier) {
    setText(kSwitchIdentifier, identifier);
}
std::optional<QString> SwitchDescriptor::switchName() const {
    return text(kSwitchName);
}
void SwitchDescriptor::setSwitchName(const std::optional<QString>& name) {
    setText(kSwitchName, name);
}

std::optional<QVariantMap> SwitchDescriptor::shortcutDict() const {
    const QVariant value = object_->value(QLatin1String(kShortcutDict));
    if (value.isNull())
        return std::nullopt;
    return value.toMap();
}

void SwitchDescriptor::setShortcut(const std::optional<QVariantMap>& shortcut) {
    object_->setValue(QLatin1String(kShortcutDict), shortcut ? QVariant(*shortcut) : QVariant());
}

} // namespace zv
