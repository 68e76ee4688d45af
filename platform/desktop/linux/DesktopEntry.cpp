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
constexpr int kMaxExecArguments = 1024;

// The escapes of a string value: \s, \n, \t, \r and \\. Any other backslash
// stays, for the quoting rules to read.
QString unescapeString(const QString& value) {
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            text += QLatin1Char(' ');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case 't':
            text += QLatin1Char('\t');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        case '\\':
            text += QLatin1Char('\\');
            break;
        default:
            text += c;
            text += value[i];
        }
    }
    return text;
}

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
        else if (key == QStringLiteral("Exec"))
            entry.exec = value;
    }
    if (!sawMainGroup)
        return std::nullopt;
    return entry;
}

std::optional<QStringList> DesktopEntry::execArguments(QString* error) const {
    const auto refuse = [error](const QString& why) -> std::optional<QStringList> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString text = unescapeString(exec);
    QStringList arguments;
    QString argument;
    bool present = false; // the argument has a character, or quotes, of its own
    bool quoted = false;
    const auto endArgument = [&] {
        if (present)
            arguments << argument;
        argument.clear();
        present = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('%')) {
            // Field codes count inside quotes as well: a literal % is always written %%.
            if (i + 1 == text.size())
                return refuse(QStringLiteral("Exec ends in a lone %"));
            const QChar code = text[++i];
            if (code == QLatin1Char('%')) {
                argument += code;
                present = true;
            } else if (code == QLatin1Char('c')) {
                argument += name;
                present = true;
            } else if (code == QLatin1Char('k')) {
                argument += path;
                present = true;
            } else if (!QStringView(u"fFuUidDnNvm").contains(code)) {
                return refuse(QStringLiteral("Exec has the unknown field code %%1").arg(code));
            }
            // No files, no URLs and no icon: an argument made of these alone is left out.
        } else if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else if (c == QLatin1Char('\\') && i + 1 < text.size() && QStringView(u"\"`$\\").contains(text[i + 1]))
                argument += text[++i];
            else
                argument += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            endArgument();
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            present = true;
        } else {
            argument += c;
            present = true;
        }
        if (arguments.size() > kMaxExecArguments)
            return refuse(QStringLiteral("Exec has too many arguments"));
    }
    if (quoted)
        return refuse(QStringLiteral("Exec has an unclosed quote"));
    endArgument();
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return refuse(QStringLiteral("Exec names no program"));
    return arguments;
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
