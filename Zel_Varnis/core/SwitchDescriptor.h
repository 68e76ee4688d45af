#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectModel.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace zv {

class ObjectContext;

// Typed access to one row of the switch store. It is a view of the live row
// object: two descriptors of the same row are equal, and changes go to the
// object (and stay unsaved until its context saves).
class SwitchDescriptor {
public:
    static constexpr const char* kEntityName = "SwitchDescriptor";
    static constexpr const char* kEnabled = "enabled";
    static constexpr const char* kIsCustom = "isCustom";
    static constexpr const char* kOffImageName = "offImageName";
    static constexpr const char* kOnImageName = "onImageName";
    static constexpr const char* kShortcutDict = "shortcutDict";
    static constexpr const char* kSortWeight = "sortWeight";
    static constexpr const char* kSwitchClassName = "switchClassName";
    static constexpr const char* kSwitchIdentifier = "switchIdentifier";
    static constexpr const char* kSwitchName = "switchName";

    static EntityDescription entityDescription();
    // A request for every row; callers add the predicate and the order.
    static FetchRequest fetchRequest();
    // A new row in the context, not yet saved.
    static SwitchDescriptor insert(ObjectContext& context);

    // Stops the program for an object of another entity.
    explicit SwitchDescriptor(ManagedObjectPtr object);

    const ManagedObjectPtr& object() const { return object_; }

    bool enabled() const;
    void setEnabled(bool enabled);
    qint64 sortWeight() const;
    void setSortWeight(qint64 sortWeight);
    std::optional<QString> offImageName() const;
    void setOffImageName(const std::optional<QString>& name);
    std::optional<QString> onImageName() const;
    void setOnImageName(const std::optional<QString>& name);
    std::optional<QString> switchClassName() const;
    void setSwitchClassName(const std::optional<QString>& name);
    std::optional<QString> switchIdentifier() const;
    void setSwitchIdentifier(const std::optional<QString>& identifier);
    std::optional<QString> switchName() const;
    void setSwitchName(const std::optional<QString>& name);

    // The recorded shortcut in the recorder's dictionary form; nothing when none.
    std::optional<QVariantMap> shortcutDict() const;
    // Nothing removes the shortcut; a shortcut's keys and values are copied as they are.
    void setShortcut(const std::optional<QVariantMap>& shortcut);

    friend bool operator==(const SwitchDescriptor& a, const SwitchDescriptor& b) { return a.object_ == b.object_; }

private:
    std::optional<QString> text(const char* attribute) const;
    void setText(const char* attribute, const std::optional<QString>& value);

    ManagedObjectPtr object_;
};

} // namespace zv
