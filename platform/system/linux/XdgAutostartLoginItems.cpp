/*
 * Writes and removes XDG autostart desktop entries that start one program at login. setEnabled
 * checks the identifier, then either deletes the entry or builds its text from the escaped
 * application name and the quoted Exec value and hands it to replaceFile. Every failure is logged
 * and, when asked, returned as text. whyNoFolder only explains a failed mkpath.
 */
#include "platform/system/linux/XdgAutostartLoginItems.h"

#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

namespace zv {

namespace {

// Identifiers name a file: only plain name characters, never a separator.
bool isPlainIdentifier(const QString& identifier) {
    // Up to 200 characters with no leading dot, so ".", ".." and hidden names are refused; "a/b"
    // fails the character loop below.
    if (identifier.isEmpty() || identifier.size() > 200 || identifier.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : identifier)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_')))
            return false;
    return true;
}

// A desktop-entry string value: backslash and control characters escaped.
QString escapeStringValue(const QString& text) {
    QString out;
    for (QChar c : text) {
        // Example: a name holding a newline, "a" newline "b", becomes a\nb, four characters, so
        // the entry stays on one line.
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// Why a folder could not be made: the nearest part of its path that is
// there stops it (a file in the way, a folder this user cannot write).
QString whyNoFolder(const QString& folder) {
    QFileInfo part(folder);
    // Climbs to the nearest part that exists. A dangling symlink also stops the climb, and the
    // root, whose parent path is itself, ends it. Example: with a file at ~/.config, mkpath of
    // ~/.config/autostart fails, the climb stops at ~/.config, and the result is "... is not a
    // folder".
    while (!part.exists() && !part.isSymLink() && part.absolutePath() != part.absoluteFilePath())
        part = QFileInfo(part.absolutePath());
    if (!part.isDir())
        return QStringLiteral("%1 is not a folder").arg(part.absoluteFilePath());
    if (!part.isWritable())
        return QStringLiteral("%1 cannot be written (permission denied)").arg(part.absoluteFilePath());
    return QStringLiteral("the system refused it");
}

} // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(QString executablePath, QString applicationName,
                                               QString autostartDirectory)
    : executablePath_(std::move(executablePath)), applicationName_(std::move(applicationName)),
      directory_(autostartDirectory.isEmpty() ? defaultDirectory() : std::move(autostartDirectory)) {}

QString XdgAutostartLoginItems::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgAutostartLoginItems::entryPath(const QString& identifier) const {
    return directory_ + QLatin1Char('/') + identifier + QStringLiteral(".desktop");
}

QString XdgAutostartLoginItems::execValue(const QString& executablePath) {
    // Inside double quotes the Exec rules ask for ", `, $ and \ to be escaped;
    // a percent sign is always doubled. The result is then a string value.
    QString quoted = QStringLiteral("\"");
    for (QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // Example: /x/a$b% becomes "/x/a\$b%%", and after escapeStringValue doubles the backslash the
    // file holds "/x/a\\$b%%".
    return escapeStringValue(quoted);
}

bool XdgAutostartLoginItems::setEnabled(const QString& identifier, bool enabled, QString* error) {
    // Every failure goes through here: it is logged, copied to error when one was given, and
    // returned as false.
    const auto fail = [error](const QString& reason) {
        logError(reason);
        if (error)
            *error = reason;
        return false;
    };
    if (!isPlainIdentifier(identifier))
        return fail(QStringLiteral("Refused the login item identifier %1").arg(identifier));
    const QString path = entryPath(identifier);
    if (!enabled) {
        // A missing entry already means disabled, so that succeeds. QFileInfo::exists follows
        // links, hence the isSymLink test, so that a dangling link is still removed.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return true;
        QFile entry(path);
        if (entry.remove())
            return true;
        return fail(QStringLiteral("Could not remove the login item %1: %2").arg(path, entry.errorString()));
    }
    // Checked before any folder or file is made, so a refused path leaves the disk as it was.
    if (!QFileInfo(executablePath_).isAbsolute())
        return fail(QStringLiteral("The login item needs an absolute program path, not %1").arg(executablePath_));
    if (!QDir().mkpath(directory_))
        return fail(
            QStringLiteral("Could not make the autostart folder %1: %2").arg(directory_, whyNoFolder(directory_)));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(escapeStringValue(applicationName_), execValue(executablePath_));
    QString reason;
    // The whole entry, encoded as UTF-8, goes to replaceFile, which reports its failure through
    // reason.
    if (!replaceFile(path, entry.toUtf8(), &reason))
        return fail(QStringLiteral("Could not write the login item %1: %2").arg(path, reason));
    return true;
}

} // namespace zv
