#include "Zel_Varnis/core/SwitchRegistry.h"

namespace zv {

SwitchRegistry& SwitchRegistry::shared() {
    static SwitchRegistry registry;
    return registry;
}

const SwitchRegistry::ClassInfo* SwitchRegistry::lookup(const QString& className) const {
    auto it = classes_.find(className);
    return it == classes_.end() ? nullptr : &it->second;
}

std::unique_ptr<SwitchItem> SwitchRegistry::make(const QString& className) const {
    const ClassInfo* info = lookup(className);
    if (!info)
        return nullptr;
    std::unique_ptr<SwitchItem> item = info->make();
    item->identifier_ = className;
    return item;
}

std::optional<QString> SwitchRegistry::classNameOf(const std::type_info& type) const {
    const auto it = classNames_.find(std::type_index(type));
    return it == classNames_.end() ? std::nullopt : std::optional<QString>(it->second);
}

QStringList SwitchRegistry::classNames() const {
    QStringList names;
    for (const auto& [name, info] : classes_)
        names << name;
    return names;
}

} // namespace zv
