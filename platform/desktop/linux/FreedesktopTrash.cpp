#include "platform/desktop/linux/FreedesktopTrash.h"

#include "platform/foundation/FileTree.h"

#include <QDir>
#include <QStandardPaths>

namespace zv {

FreedesktopTrash::FreedesktopTrash(QString directory) : directory_(std::move(directory)) {}

QString FreedesktopTrash::homeTrashDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Trash"));
}

std::optional<qint64> FreedesktopTrash::itemCount() const {
    const auto trash = FileTree::open(directory_);
    if (!trash)
        return 0;
    const auto files = FileTree::openAt(trash->descriptor(), "files");
    if (!files)
        return 0;
    const auto names = files->entryNames();
    if (!names)
        return std::nullopt;
    return static_cast<qint64>(names->size());
}

bool FreedesktopTrash::empty(QString* error) const {
    const auto trash = FileTree::open(directory_);
    if (!trash)
        return true;
    bool ok = true;
    for (const char* sub : {"files", "info"}) {
        const auto folder = FileTree::openAt(trash->descriptor(), sub);
        if (folder && !folder->removeContents()) {
            ok = false;
            if (error)
                *error = QStringLiteral("Some items in %1/%2 could not be deleted").arg(directory_, QLatin1String(sub));
        }
    }
    trash->removeEntry("directorysizes");
    return ok;
}

} // namespace zv
