#pragma once

#include <QString>
#include <optional>

namespace zv {

// The desktop's Trash laid out as freedesktop.org's Trash standard has it:
// <trash>/files holds the trashed items, <trash>/info one .trashinfo per item.
class FreedesktopTrash {
public:
    explicit FreedesktopTrash(QString directory);
    // $XDG_DATA_HOME/Trash (~/.local/share/Trash).
    static QString homeTrashDirectory();

    const QString& directory() const { return directory_; }
    // The number of trashed items; 0 for a Trash that does not exist yet,
    // nothing when it cannot be read.
    std::optional<qint64> itemCount() const;
    // Deletes every trashed item and its information, through the folders'
    // descriptors: links are removed themselves, never followed, and a mount
    // inside the Trash is left alone.
    bool empty(QString* error = nullptr) const;

private:
    QString directory_;
};

} // namespace zv
