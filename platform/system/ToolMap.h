#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace zv {

// The system tools the product runs by absolute path (/usr/bin/pmset,
// /usr/bin/caffeinate, /usr/bin/osascript, /usr/bin/open, /usr/bin/defaults)
// resolve here to the bundle's own simulated tools, never to a host program
// that happens to have the same name. Tests point the map at a folder of fake
// tools.
class ToolMap {
public:
    // toolsDirectory holds one executable per tool, named as the tool.
    explicit ToolMap(QString toolsDirectory);

    // The executable standing for the system path; nothing for a path the map
    // does not know. The file need not exist (running it then fails to start).
    std::optional<QString> resolve(const QString& systemPath) const;
    // Points one system path elsewhere.
    void setOverride(const QString& systemPath, const QString& executable);
    const QString& toolsDirectory() const { return directory_; }

    static bool isKnownTool(const QString& systemPath);

private:
    QString directory_;
    QHash<QString, QString> overrides_;
};

} // namespace zv
