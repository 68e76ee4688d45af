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
    return escapeStringValue(quoted);
}

bool XdgAutostartLoginItems::setEnabled(const QString& identifier, bool enabled) {
    if (!isPlainIdentifier(identifier)) {
        logError(QStringLiteral("Refused the login item identifier %1").arg(identifier));
        return false;
    }
    const QString path = entryPath(identifier);
    if (!enabled) {
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return true;
        if (QFile::remove(path))
            return true;
        logError(QStringLiteral("Could not remove the login item %1").arg(path));
        return false;
    }
    if (!QFileInfo(executablePath_).isAbsolute()) {
        logError(QStringLiteral("The login item needs an absolute program path, not %1").arg(executablePath_));
        return false;
    }
    if (!QDir().mkpath(directory_)) {
        logError(QStringLiteral("Could not make the autostart folder %1").arg(directory_));
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(escapeStringValue(applicationName_), execValue(executablePath_));
    QString error;
    if (!replaceFile(path, entry.toUtf8(), &error)) {
        logError(QStringLiteral("Could not write the login item %1: %2").arg(path, error));
        return false;
    }
    return true;
}

} // namespace zv
