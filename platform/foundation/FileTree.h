#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace zv {

// A folder and what lies below it on the same mount, reached only through
// directory descriptors: every entry is looked at, opened and removed
// relative to the descriptor of the folder that holds it, never by a path
// string, so a link or a mount put anywhere in the tree, before or during a
// walk, never leads outside it.
// - A link is an entry of its own: never followed, never entered, and
//   removing it leaves its target alone.
// - An entry on another mount (another file system, or a bind mount of a
//   folder of the same one) is not visited at all: neither counted nor
//   removed.
// - Names are the bytes the file system holds, never re-encoded.
// - A folder that cannot be opened is visited but not entered; entries that
//   vanish meanwhile are skipped. The walk goes on either way.
// - Any depth is walked with a bounded number of open descriptors.
class FileTree {
public:
    // One entry as a walk meets it. `folder` is the descriptor of the folder
    // that holds it, valid during the visit only.
    struct Entry {
        int folder;
        const QByteArray& name;
        int depth; // 0 for the root's own entries
        bool isFolder;
        bool isRegularFile;
        qint64 size; // logical bytes
        QDateTime modified;
    };
    // What a visit asks of the walk: go on (into the entry when it is a
    // folder), go on without entering it, or stop the whole walk.
    enum class Step { Continue, SkipChildren, Stop };

    // The folder at the path, trailing slashes aside. Nothing when it is
    // missing, not a folder, or a link (unless followLink: then a link in the
    // last part is followed, as for folders the user may have linked elsewhere).
    static std::optional<FileTree> open(const QString& path, bool followLink = false);
    // The folder at the name inside the given folder descriptor, never through a link.
    static std::optional<FileTree> openAt(int folder, const QByteArray& name);
    FileTree(FileTree&& other) noexcept;
    FileTree& operator=(FileTree&&) = delete;
    FileTree(const FileTree&) = delete;
    ~FileTree();

    int descriptor() const { return fd_; }

    // The direct entries' names in the folder's order (other mounts left
    // out); nothing when the folder cannot be listed.
    std::optional<std::vector<QByteArray>> entryNames() const;
    // The newest modification date among the direct entries; nothing when
    // there are none.
    std::optional<QDateTime> latestModificationDate() const;
    // The logical size of every regular file below; a walk that `stop`
    // ends early answers what it had counted.
    qint64 size(const std::function<bool()>& stop = {}) const;
    // How many entries a walk visits.
    qint64 count() const;
    // What lies below: the entries a walk visits, the entries on another
    // mount it met and left alone, and how many of the visited entries are
    // folders that hold such a mount somewhere inside (they cannot go while
    // it is there).
    struct Census {
        qint64 entries = 0;
        qint64 otherMounts = 0;
        qint64 foldersHoldingMounts = 0;
    };
    Census census() const;
    // Visits every entry below, each folder right before its contents; false
    // when a visit stopped it.
    bool walk(const std::function<Step(const Entry&)>& visit) const;
    // Removes everything below, each folder after its contents; the folder
    // itself stays. beforeEntry(i), when given, runs before the i-th entry
    // (counting from 0, in walk order) and stops the removal by answering
    // false. True when nothing stayed.
    bool removeContents(const std::function<bool(qint64)>& beforeEntry = {}) const;
    // Removes one direct entry and, for a folder, all it holds. True when it
    // is gone (or was never there).
    bool removeEntry(const QByteArray& name) const;

private:
    struct Mount {
        quint64 device = 0;
        quint64 mountId = 0;
        bool hasMountId = false;
    };
    FileTree(int fd, Mount mount) : fd_(fd), mount_(mount) {}
    static std::optional<FileTree> adopt(int fd);

    int fd_ = -1;
    Mount mount_;
};

} // namespace zv
