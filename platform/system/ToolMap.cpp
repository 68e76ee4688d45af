#include "platform/system/ToolMap.h"

#include <QDir>
#include <QFileInfo>

namespace zv {
namespace {
const QStringList& knownTools() {
    static const QStringList tools{QStringLiteral("/usr/bin/pmset"), QStringLiteral("/usr/bin/caffeinate"),
                                   QStringLiteral("/usr/bin/osascript"), QStringLiteral("/usr/bin/open"),
                                   QStringLiteral("/usr/bin/defaults")};
    return tools;
}
} // namespace

ToolMap::ToolMap(QString toolsDirectory) : directory_(std::move(toolsDirectory)) {}

bool ToolMap::isKnownTool(const QString& systemPath) { return knownTools().contains(systemPath); }

std::optional<QString> ToolMap::resolve(const QString& systemPath) const {
    if (auto it = overrides_.constFind(systemPath); it != overrides_.cend())
        return *it;
    if (!isKnownTool(systemPath))
        return std::nullopt;
    return QDir(directory_).filePath(QFileInfo(systemPath).fileName());
}

void ToolMap::setOverride(const QString& systemPath, const QString& executable) {
    overrides_.insert(systemPath, executable);
}

} // namespace zv
