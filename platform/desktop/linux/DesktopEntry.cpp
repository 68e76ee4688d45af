#include "platform/desktop/linux/DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace zv {
namespace {

constexpr qint64 kMaxEntryBytes = 256 * 1024;
constexpr int kMaxEntries = 10000;

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxEntryBytes || !path.endsWith(QStringLiteral(".desktop")))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    DesktopEntry entry;
    entry.path = info.absoluteFilePath();
    entry.id = info.completeBaseName();
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Name"))
            entry.name = value;
        else if (key == QStringLiteral("Type"))
            entry.type = value;
        else if (key == QStringLiteral("Hidden"))
            entry.hidden = value == QStringLiteral("true");
        else if (key == QStringLiteral("NoDisplay"))
            entry.noDisplay = value == QStringLiteral("true");
        else if (key == QStringLiteral("StartupWMClass"))
            entry.startupWMClass = value;
    }
    if (!sawMainGroup)
        return std::nullopt;
    return entry;
}

QStringList DesktopEntry::applicationFolders() {
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    folders.removeDuplicates();
    return folders;
}

std::optional<QString> DesktopEntry::findApplication(const QString& name, const QStringList& folders) {
    if (name.isEmpty())
        return std::nullopt;
    for (const QString& folder : folders) {
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Readable, QDir::Name);
        for (qsizetype i = 0; i < files.size() && i < kMaxEntries; ++i) {
            const std::optional<DesktopEntry> entry = read(QDir(folder).filePath(files[i]));
            if (entry && entry->name == name && entry->type == QStringLiteral("Application") && !entry->hidden)
                return entry->path;
        }
    }
    return std::nullopt;
}

QList<DesktopEntry> DesktopEntry::readFolders(const QStringList& folders) {
    QList<DesktopEntry> entries;
    int seen = 0;
    for (const QString& folder : folders) {
        // Suffix checked here rather than by a name filter, which would
        // compile a wildcard pattern for every folder.
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && seen++ < kMaxEntries) {
            const QString path = it.next();
            if (!path.endsWith(QLatin1String(".desktop")))
                continue;
            if (std::optional<DesktopEntry> entry = read(path))
                entries << *entry;
        }
    }
    return entries;
}

std::optional<DesktopEntry> DesktopEntry::forWindowClass(const QList<DesktopEntry>& entries, const QString& windowClass,
                                                         const QString& windowInstance) {
    const auto names = [&](const QString& text, Qt::CaseSensitivity sensitivity) {
        return !text.isEmpty() && ((!windowClass.isEmpty() && text.compare(windowClass, sensitivity) == 0) ||
                                   (!windowInstance.isEmpty() && text.compare(windowInstance, sensitivity) == 0));
    };
    for (const DesktopEntry& entry : entries) {
        if (names(entry.startupWMClass, Qt::CaseSensitive))
            return entry;
    }
    for (const DesktopEntry& entry : entries) {
        if (names(entry.id, Qt::CaseInsensitive))
            return entry;
    }
    return std::nullopt;
}

} // namespace zv
