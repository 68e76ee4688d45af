#include "platform/desktop/linux/DesktopEntry.h"

#include "platform/foundation/FileTree.h"
#include "platform/foundation/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <fcntl.h>

namespace zv {
namespace {

constexpr qint64 kMaxEntryBytes = 256 * 1024;
constexpr int kMaxEntries = 10000;

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString& path) {
    const QFileInfo info(path);
    return readAt(AT_FDCWD, QFile::encodeName(path), info.absoluteFilePath());
}

std::optional<DesktopEntry> DesktopEntry::readAt(int folder, const QByteArray& name, const QString& path) {
    if (!name.endsWith(".desktop"))
        return std::nullopt;
    // Opened once and checked as opened: a link, a FIFO or a large file put
    // in the entry's place between a check and the read is never read.
    QByteArray bytes;
    if (readRegularFile(folder, name, kMaxEntryBytes, &bytes) != RegularFileRead::Read)
        return std::nullopt;
    DesktopEntry entry;
    entry.path = path;
    entry.id = QFileInfo(path).completeBaseName();
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (const QByteArray& raw : bytes.split('\n')) {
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
        // The folder may be a link the user made; what is inside is read through its descriptor.
        const auto tree = FileTree::open(folder, true);
        auto files = tree ? tree->entryNames() : std::nullopt;
        if (!files)
            continue;
        std::sort(files->begin(), files->end());
        for (std::size_t i = 0; i < files->size() && i < std::size_t(kMaxEntries); ++i) {
            const QByteArray& file = (*files)[i];
            const std::optional<DesktopEntry> entry =
                readAt(tree->descriptor(), file, QDir(folder).absoluteFilePath(QFile::decodeName(file)));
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
        const auto tree = FileTree::open(folder, true);
        if (!tree)
            continue;
        const QString top = QDir(folder).absolutePath();
        // The folders above the entry being visited: a walk visits each
        // folder right before its contents.
        QStringList above;
        tree->walk([&](const FileTree::Entry& visited) {
            if (seen++ >= kMaxEntries)
                return FileTree::Step::Stop;
            above.resize(visited.depth);
            const QString name = QFile::decodeName(visited.name);
            if (visited.isFolder) {
                above << name;
            } else if (visited.isRegularFile) {
                const QString path = QStringList{top, above.join(QLatin1Char('/')), name}.join(QLatin1Char('/'));
                if (std::optional<DesktopEntry> entry = readAt(visited.folder, visited.name, QDir::cleanPath(path)))
                    entries << *entry;
            }
            return FileTree::Step::Continue;
        });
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
