#include "platform/foundation/FileReplacement.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

bool writeAll(int fd, const QByteArray& bytes, int* failure) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *failure = errno;
            return false;
        }
        if (n == 0) {
            // A write that takes nothing and names no error: the disk is full.
            *failure = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// A name no other writer uses at the same moment, in this process or another.
QByteArray temporaryName(const QByteArray& name) {
    static std::atomic<unsigned> counter{0};
    return QByteArray(".") + name + ".tmp-" + QByteArray::number(::getpid()) + "-" + QByteArray::number(counter++);
}

} // namespace

bool replaceFileAt(int folder, const QByteArray& name, const QByteArray& bytes, QString* error,
                   std::optional<mode_t> mode) {
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return fail(error, QStringLiteral("not a plain file name"));
    if (!mode) {
        // Keeps the mode of the file it replaces; a link or another kind of
        // file in its place is replaced with a file of the usual mode.
        struct stat old {};
        if (::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
            mode = old.st_mode & 07777;
    }
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = temporaryName(name);
        // 0666 goes through the umask, as any new file's mode does.
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(error, systemError(errno));
    int failure = 0;
    bool done = true;
    // The mode before the content: a private file's new bytes are never readable by others.
    if (mode && ::fchmod(fd, *mode) != 0) {
        failure = errno;
        done = false;
    }
    done = done && writeAll(fd, bytes, &failure);
    if (done && ::fsync(fd) != 0) {
        failure = errno;
        done = false;
    }
    // A close may be the first to report a failed write-back; EINTR still closed it.
    if (::close(fd) != 0 && errno != EINTR && done) {
        failure = errno;
        done = false;
    }
    if (done && ::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        failure = errno;
        done = false;
    }
    if (!done) {
        ::unlinkat(folder, temporary.constData(), 0);
        return fail(error, systemError(failure));
    }
    // The rename itself reaches the disk with the folder. Some file systems
    // cannot sync a folder at all; there the rename stands as it is.
    if (::fsync(folder) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        return fail(error, systemError(errno));
    return true;
}

bool replaceFile(const QString& path, const QByteArray& bytes, QString* error, std::optional<mode_t> mode) {
    const QFileInfo info(path);
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(error, systemError(errno));
    const bool replaced = replaceFileAt(folder, QFile::encodeName(info.fileName()), bytes, error, mode);
    ::close(folder);
    return replaced;
}

} // namespace zv
