#pragma once

#include "platform/services/Localization.h"

#include <QString>
#include <optional>

namespace zv {

class Bundle;

// The resource bundle of one of the application's modules, "<name>.bundle",
// with its own images, colours and string table (locales/). It is looked for
// in the main bundle's resources folder, then in the resources folder of the
// bundle that holds the module's code, then directly in the main bundle's
// folder; the first folder found is kept for as long as the main bundle stays
// the same.
class ModuleResources {
public:
    // moduleCode: the address of a function of the module, which tells where its code lives.
    ModuleResources(QString name, const void* moduleCode);

    // The bundle's folder; the program stops with "unable to find bundle
    // named <name>" when there is none.
    QString directory() const;
    // The bundle's string table, in the application's current language.
    Localization texts() const;

    // The first of the three places that holds the bundle; nothing when none does.
    static std::optional<QString> find(const Bundle& mainBundle, const QString& name, const void* moduleCode);

private:
    QString name_;
    const void* moduleCode_;
    mutable QString mainBundleRoot_;
    mutable QString directory_;
};

} // namespace zv
