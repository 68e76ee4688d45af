#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zv {

// The few keys of a freedesktop desktop entry ("[Desktop Entry]" group) that
// tell how the desktop presents an application.
struct DesktopEntry {
    QString id; // file name without ".desktop"
    QString path;
    QString name;           // untranslated Name
    QString type;           // Application, Link, Directory
    bool hidden = false;    // Hidden=true: as good as deleted
    bool noDisplay = false; // NoDisplay=true: not shown in menus, an agent
    QString startupWMClass;
    QString exec; // Exec, as written

    // The program and its arguments from Exec, as the desktop would start the
    // entry with no files: string escapes and quoting undone, the file and URL
    // field codes (and %i, and the deprecated ones) left out, %c the name, %k
    // the entry's path, %% a percent sign, inside quotes too. Nothing, with
    // the reason, for an empty value, an unclosed quote or an unknown field code.
    std::optional<QStringList> execArguments(QString* error = nullptr) const;

    // Nothing when the file is missing, too large, not a regular file (a
    // link, a FIFO) or not a desktop entry.
    static std::optional<DesktopEntry> read(const QString& path);
    // The same for the name inside a folder descriptor; path is what the
    // entry reports as its own.
    static std::optional<DesktopEntry> readAt(int folder, const QByteArray& name, const QString& path);
    // Every entry in the folders and their subfolders (never through a link
    // below the folder), at most 10000 files looked at.
    static QList<DesktopEntry> readFolders(const QStringList& folders);
    // The entry for a window's WM_CLASS: one whose StartupWMClass names the
    // class or the instance, else one whose id does (letter case aside).
    static std::optional<DesktopEntry> forWindowClass(const QList<DesktopEntry>& entries, const QString& windowClass,
                                                      const QString& windowInstance);
    // The path of the first application entry, in the folders' order and by
    // file name within each, whose untranslated Name is exactly the name
    // (hidden entries left out); nothing when there is none.
    static std::optional<QString> findApplication(const QString& name, const QStringList& folders);
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS.
    static QStringList applicationFolders();
};

} // namespace zv
