#include "platform/system/SystemStateFolder.h"

#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/RegularFile.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

constexpr std::chrono::milliseconds kLockTimeout(5000);

QString systemError(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

std::optional<SystemStateFolder> SystemStateFolder::open(const QString& path, bool forWriting, QString* error) {
    const bool asRoot = ::geteuid() == 0;
    const QString clean = QDir::cleanPath(path);
    // From the top, one part at a time, never through a link: a link in any
    // part of the path, not just the last, is refused.
    int fd = ::open(clean.startsWith(QLatin1Char('/')) ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; fd >= 0 && i < parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(parts[i]);
        const bool last = i + 1 == parts.size();
        // As root only the last part is made: root never builds a path a user could have prepared.
        if (forWriting && (last || !asRoot))
            ::mkdirat(fd, part.constData(), last ? kFolderMode : 0777);
        const int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int failure = errno;
        ::close(fd);
        fd = next;
        errno = failure;
    }
    if (fd < 0) {
        *error = systemError(QStringLiteral("Cannot open the system folder %1").arg(path));
        return std::nullopt;
    }
    struct stat info {};
    const bool usable = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    const bool othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!usable || (asRoot && (info.st_uid != 0 || othersMayWrite))) {
        ::close(fd);
        *error = QStringLiteral("The system folder %1 is not root's own").arg(path);
        return std::nullopt;
    }
    // Readable by every user's `pmset -g`, whatever root's umask made of it.
    if (asRoot && forWriting)
        ::fchmod(fd, kFolderMode);
    return SystemStateFolder(fd);
}

SystemStateFolder::SystemStateFolder(SystemStateFolder&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

SystemStateFolder::~SystemStateFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<QByteArray> SystemStateFolder::read(const char* name, qint64 maxBytes) const {
    QByteArray bytes;
    if (readRegularFile(fd_, QByteArray(name), maxBytes, &bytes) != RegularFileRead::Read)
        return std::nullopt;
    return bytes;
}

bool SystemStateFolder::write(const char* name, const QByteArray& bytes, QString* error) const {
    // The mode of the file we make ourselves, whatever the umask. A link or a
    // special file in the name's place is replaced, never followed.
    QString reason;
    if (replaceFileAt(fd_, QByteArray(name), bytes, &reason, kFileMode))
        return true;
    *error = QStringLiteral("Cannot write %1: %2").arg(QLatin1String(name), reason);
    return false;
}

FileLock SystemStateFolder::lock(const char* name) const {
    return FileLock(fd_, name, kLockTimeout);
}

} // namespace zv
