#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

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
    }

    // Nothing when no switch class has the name.
    const ClassInfo* lookup(const QString& className) const;
    std::unique_ptr<SwitchItem> make(const QString& className) const;
    QStringList classNames() const;
    void clear() { classes_.clear(); }

private:
    std::map<QString, ClassInfo> classes_;
};

} // namespace zv
