#include "platform/services/ModuleResources.h"

#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace zv {
namespace {

// The bundle around the file that holds the code at the address (its bin/..).
std::optional<QString> bundleRootOfCode(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return std::nullopt;
    const QFileInfo file(QString::fromLocal8Bit(info.dli_fname));
    return QDir::cleanPath(file.absoluteDir().filePath(QStringLiteral("..")));
}

} // namespace

ModuleResources::ModuleResources(QString name, const void* moduleCode)
    : name_(std::move(name)), moduleCode_(moduleCode) {}

std::optional<QString> ModuleResources::find(const Bundle& mainBundle, const QString& name, const void* moduleCode) {
    QStringList candidates{mainBundle.resourceDirectory()};
    if (const auto codeRoot = bundleRootOfCode(moduleCode))
        candidates << Bundle(*codeRoot).resourceDirectory();
    candidates << mainBundle.rootDirectory();
    for (const QString& folder : candidates) {
        const QFileInfo bundle(QDir(folder).filePath(name + QStringLiteral(".bundle")));
        if (bundle.isDir())
            return bundle.absoluteFilePath();
    }
    return std::nullopt;
}

QString ModuleResources::directory() const {
    const Bundle& main = *Environment::current().bundle;
    if (directory_.isEmpty() || mainBundleRoot_ != main.rootDirectory()) {
        const auto found = find(main, name_, moduleCode_);
        if (!found)
            fatal(QStringLiteral("unable to find bundle named %1").arg(name_));
        mainBundleRoot_ = main.rootDirectory();
        directory_ = *found;
    }
    return directory_;
}

Localization ModuleResources::texts() const {
    // Read afresh each time: a module's table is small, follows the
    // application's chosen language, and is asked only when a window or an
    // alert is made.
    Environment& env = Environment::current();
    return Localization(directory() + QStringLiteral("/locales"), *env.standardDefaults, *env.notifications);
}

} // namespace zv
