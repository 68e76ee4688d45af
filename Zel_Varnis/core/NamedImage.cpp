#include "Zel_Varnis/core/NamedImage.h"

#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"

namespace zv {

QIcon namedImage(const QString& name) {
    if (name.isEmpty())
        return {};
    const auto path = Environment::current().bundle->pathForResource(name, QStringLiteral("svg"), QStringLiteral("images"));
    return path ? QIcon(*path) : QIcon();
}

bool hasNamedImage(const QString& name) {
    return !name.isEmpty() &&
           Environment::current().bundle->pathForResource(name, QStringLiteral("svg"), QStringLiteral("images"));
}

} // namespace zv
