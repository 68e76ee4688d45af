#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>

namespace zv {

// The switch classes the application knows, by class name. Names from the
// store or the pasteboard only ever select from here.
class SwitchRegistry {
public:
    struct ClassInfo {
        std::function<std::unique_ptr<SwitchItem>()> make;
        std::function<bool()> isAvailable;
    };

    static SwitchRegistry& shared();

    template <typename T> void registerClass(const QString& className) {
        static_assert(std::is_base_of_v<SwitchItem, T>, "switch classes derive from SwitchItem");
        classes_[className] = ClassInfo{[] { return std::make_unique<T>(); }, [] { return T::isAvailable(); }};
        classNames_[std::type_index(typeid(T))] = className;
    }

    // Nothing when no switch class has the name.
    const ClassInfo* lookup(const QString& className) const;
    std::unique_ptr<SwitchItem> make(const QString& className) const;
    QStringList classNames() const;
    // The name a class was registered under, whoever made the switch.
    std::optional<QString> classNameOf(const std::type_info& type) const;
    void clear() {
        classes_.clear();
        classNames_.clear();
    }

private:
    std::map<QString, ClassInfo> classes_;
    std::map<std::type_index, QString> classNames_;
};

} // namespace zv
