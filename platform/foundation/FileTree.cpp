#include "platform/foundation/FileTree.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zv {
namespace {

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_MNT_ID;

// The entry itself, never what a link names, and never mounting on the way.
bool statAt(int folder, const char* name, int flags, struct statx* out) {
    return ::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, out) == 0;
}

quint64 deviceOf(const struct statx& status) {
    return makedev(status.stx_dev_major, status.stx_dev_minor);
}

bool isFolder(const struct statx& status) {
    return S_ISDIR(status.stx_mode);
}

QDateTime modified(const struct statx& status) {
    return QDateTime::fromMSecsSinceEpoch(status.stx_mtime.tv_sec * 1000 + status.stx_mtime.tv_nsec / 1000000, Qt::UTC);
}

// The names in a folder, "." and ".." aside. Listed through a descriptor of
// its own, so that listing twice starts at the beginning both times.
std::optional<std::vector<QByteArray>> listNames(int folder) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return std::nullopt;
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// Opens a folder entry that was just looked at, and only when what opened is
// that same folder on that same mount: a folder swapped for a link fails on
// O_NOFOLLOW, one swapped for another folder or a mount point fails here.
int openFolderAt(int folder, const char* name, const struct statx& seen) {
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct statx opened {};
    if (!statAt(fd, "", AT_EMPTY_PATH, &opened) || opened.stx_ino != seen.stx_ino ||
        deviceOf(opened) != deviceOf(seen) ||
        ((opened.stx_mask & seen.stx_mask & STATX_MNT_ID) && opened.stx_mnt_id != seen.stx_mnt_id)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Walks the tree below `root` with an explicit stack (a deep tree cannot
// exhaust the thread's stack): before() for every entry, each folder right
// before its contents, after() for every folder once its contents are done.
class FileTreeWalk {
public:
    using Before = std::function<FileTree::Step(const FileTree::Entry&)>;
    using After = std::function<void(const FileTree::Entry&)>;
    // An entry on another mount, left alone, at that depth.
    using OtherMount = std::function<void(int depth)>;

    FileTreeWalk(quint64 device, quint64 mountId, bool hasMountId)
        : device_(device), mountId_(mountId), hasMountId_(hasMountId) {}

    // Whether an entry lies on the root's own mount.
    bool onRootMount(const struct statx& status) const {
        if (deviceOf(status) != device_)
            return false;
        // A bind mount of a folder of the same file system has the same
        // device: only the mount id tells it apart.
        if (hasMountId_ && (status.stx_mask & STATX_MNT_ID) && status.stx_mnt_id != mountId_)
            return false;
        return !((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                 (status.stx_attributes & STATX_ATTR_MOUNT_ROOT));
    }

    bool run(int root, const Before& before, const After& after, const OtherMount& otherMount = {}) const {
        struct Level {
            int fd; // -1 while closed to keep the walk's descriptors bounded
            bool owned;
            std::vector<QByteArray> names;
            std::size_t next = 0;
            QByteArray name;        // this folder's name in the level below
            struct statx status {}; // and what it was
        };
        std::vector<Level> stack;
        // The owned descriptors open are always the deepest levels, at most
        // kOpenLevels of them; the root's is the caller's and always open.
        std::size_t firstOpen = 1;
        const auto closeAll = [&stack] {
            for (const Level& level : stack)
                if (level.owned && level.fd >= 0)
                    ::close(level.fd);
        };
        stack.push_back(Level{root, false, listNames(root).value_or(std::vector<QByteArray>{})});
        while (!stack.empty()) {
            Level& level = stack.back();
            const int depth = static_cast<int>(stack.size()) - 1;
            if (level.next == level.names.size()) {
                // The folder's contents are done: now the folder itself, in its parent.
                Level done = std::move(level);
                stack.pop_back();
                if (!stack.empty() && stack.back().fd < 0 && !reopenParent(done.fd, stack.back())) {
                    // The tree moved under the walk: what is left of the
                    // closed levels cannot be reached safely.
                    ::close(done.fd);
                    closeAll();
                    return false;
                }
                if (!stack.empty())
                    firstOpen = std::min(firstOpen, std::max<std::size_t>(1, stack.size() - 1));
                if (done.owned)
                    ::close(done.fd);
                if (after && !stack.empty())
                    after(entry(stack.back().fd, done.name, depth - 1, done.status));
                continue;
            }
            const QByteArray name = level.names[level.next++];
            struct statx status {};
            if (!statAt(level.fd, name.constData(), 0, &status))
                continue;
            if (!onRootMount(status)) {
                if (otherMount)
                    otherMount(depth);
                continue;
            }
            const FileTree::Step step = before(entry(level.fd, name, depth, status));
            if (step == FileTree::Step::Stop) {
                closeAll();
                return false;
            }
            if (!isFolder(status))
                continue;
            const int child = step == FileTree::Step::Continue ? openFolderAt(level.fd, name.constData(), status) : -1;
            const auto names = child >= 0 ? listNames(child) : std::nullopt;
            if (!names) {
                // Not entered: the folder is done as it is.
                if (child >= 0)
                    ::close(child);
                if (after)
                    after(entry(level.fd, name, depth, status));
                continue;
            }
            // `level` may move when the stack grows.
            stack.push_back(Level{child, true, std::move(*names), 0, name, status});
            if (stack.size() - firstOpen > kOpenLevels) {
                ::close(stack[firstOpen].fd);
                stack[firstOpen].fd = -1;
                ++firstOpen;
            }
        }
        return true;
    }

private:
    // Deeper levels than this close their ancestors' descriptors and open
    // them again on the way back.
    static constexpr std::size_t kOpenLevels = 64;

    // Opens a closed level again from a folder it holds, through "..", and
    // only when what opened is the very folder the walk left (device, inode
    // and mount): a folder moved elsewhere meanwhile has another parent.
    static bool reopenParent(int child, auto& parent) {
        parent.fd = openFolderAt(child, "..", parent.status);
        return parent.fd >= 0;
    }

    static FileTree::Entry entry(int folder, const QByteArray& name, int depth, const struct statx& status) {
        return FileTree::Entry{folder,
                               name,
                               depth,
                               isFolder(status),
                               S_ISREG(status.stx_mode),
                               static_cast<qint64>(status.stx_size),
                               modified(status)};
    }

    quint64 device_;
    quint64 mountId_;
    bool hasMountId_;
};

std::optional<FileTree> FileTree::adopt(int fd) {
    struct statx status {};
    if (!statAt(fd, "", AT_EMPTY_PATH, &status) || !isFolder(status)) {
        ::close(fd);
        return std::nullopt;
    }
    return FileTree(fd, Mount{deviceOf(status), status.stx_mnt_id, (status.stx_mask & STATX_MNT_ID) != 0});
}

std::optional<FileTree> FileTree::open(const QString& path, bool followLink) {
    QByteArray encoded = QFile::encodeName(path);
    // "folder/" would follow a link named folder whatever O_NOFOLLOW says.
    while (encoded.size() > 1 && encoded.endsWith('/'))
        encoded.chop(1);
    if (encoded.isEmpty())
        return std::nullopt;
    const int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(encoded.constData(), flags);
    if (fd < 0)
        return std::nullopt;
    return adopt(fd);
}

std::optional<FileTree> FileTree::openAt(int folder, const QByteArray& name) {
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return adopt(fd);
}

FileTree::FileTree(FileTree&& other) noexcept : fd_(other.fd_), mount_(other.mount_) {
    other.fd_ = -1;
}

FileTree::~FileTree() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<std::vector<QByteArray>> FileTree::entryNames() const {
    auto names = listNames(fd_);
    if (!names)
        return std::nullopt;
    const FileTreeWalk rules(mount_.device, mount_.mountId, mount_.hasMountId);
    std::erase_if(*names, [&](const QByteArray& name) {
        struct statx status {};
        return !statAt(fd_, name.constData(), 0, &status) || !rules.onRootMount(status);
    });
    return names;
}

std::optional<QDateTime> FileTree::latestModificationDate() const {
    std::optional<QDateTime> latest;
    walk([&latest](const Entry& entry) {
        if (!latest || entry.modified > *latest)
            latest = entry.modified;
        return Step::SkipChildren;
    });
    return latest;
}

qint64 FileTree::size(const std::function<bool()>& stop) const {
    qint64 total = 0;
    walk([&total, &stop](const Entry& entry) {
        if (stop && stop())
            return Step::Stop;
        if (entry.isRegularFile)
            total += entry.size;
        return Step::Continue;
    });
    return total;
}

FileTree::Census FileTree::census() const {
    Census census;
    // holdsMount[level]: the folder at that level (0 the root, an entry at
    // depth d opens level d + 1) holds another mount somewhere inside.
    std::vector<bool> holdsMount{false};
    FileTreeWalk(mount_.device, mount_.mountId, mount_.hasMountId)
        .run(
            fd_,
            [&](const Entry& entry) {
                ++census.entries;
                if (entry.isFolder) {
                    holdsMount.resize(static_cast<std::size_t>(entry.depth) + 2);
                    holdsMount[static_cast<std::size_t>(entry.depth) + 1] = false;
                }
                return Step::Continue;
            },
            [&](const Entry& entry) {
                if (!holdsMount[static_cast<std::size_t>(entry.depth) + 1])
                    return;
                ++census.foldersHoldingMounts;
                holdsMount[static_cast<std::size_t>(entry.depth)] = true;
            },
            [&](int depth) {
                ++census.otherMounts;
                holdsMount[static_cast<std::size_t>(depth)] = true;
            });
    return census;
}

qint64 FileTree::count() const {
    qint64 entries = 0;
    walk([&entries](const Entry&) {
        ++entries;
        return Step::Continue;
    });
    return entries;
}

bool FileTree::walk(const std::function<Step(const Entry&)>& visit) const {
    return FileTreeWalk(mount_.device, mount_.mountId, mount_.hasMountId).run(fd_, visit, {});
}

bool FileTree::removeContents(const std::function<bool(qint64)>& beforeEntry) const {
    qint64 index = 0;
    bool everything = true;
    const auto removed = [&everything](int result) {
        // Already gone is as good as removed.
        if (result != 0 && errno != ENOENT)
            everything = false;
    };
    const bool finished =
        FileTreeWalk(mount_.device, mount_.mountId, mount_.hasMountId)
            .run(
                fd_,
                [&](const Entry& entry) {
                    if (beforeEntry && !beforeEntry(index))
                        return Step::Stop;
                    ++index;
                    // A link or a file goes at once; a folder after its contents.
                    if (!entry.isFolder)
                        removed(::unlinkat(entry.folder, entry.name.constData(), 0));
                    return Step::Continue;
                },
                [&](const Entry& entry) { removed(::unlinkat(entry.folder, entry.name.constData(), AT_REMOVEDIR)); });
    return finished && everything;
}

bool FileTree::removeEntry(const QByteArray& name) const {
    struct statx status {};
    if (!statAt(fd_, name.constData(), 0, &status))
        return errno == ENOENT;
    const FileTreeWalk rules(mount_.device, mount_.mountId, mount_.hasMountId);
    if (!rules.onRootMount(status))
        return false;
    if (!isFolder(status))
        return ::unlinkat(fd_, name.constData(), 0) == 0 || errno == ENOENT;
    const int child = openFolderAt(fd_, name.constData(), status);
    if (child >= 0)
        FileTree(child, mount_).removeContents();
    return ::unlinkat(fd_, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

} // namespace zv
