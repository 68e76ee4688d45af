#include "tests/support/SmallFilesystem.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zv::test {
namespace {

QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString SmallFilesystem::mount(const QString& folder, qint64 bytes) {
    folder_ = folder;
    filler_ = QDir(folder).filePath(QStringLiteral(".filler"));
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make %1").arg(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
        return systemError("mount tmpfs");
    return {};
}

QString SmallFilesystem::fill() {
    const int fd = ::open(QFile::encodeName(filler_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemError("open the filler");
    const QByteArray block(4096, 'x');
    // Whole blocks, then single bytes for what a block no longer fits.
    for (qsizetype size : {block.size(), qsizetype(1)}) {
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), static_cast<size_t>(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
        }
    }
    const int failure = errno;
    ::close(fd);
    if (failure != ENOSPC) {
        errno = failure;
        return systemError("filling the file system");
    }
    return {};
}

void SmallFilesystem::free() {
    ::unlink(QFile::encodeName(filler_).constData());
}

QString SmallFilesystem::setReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", flags, nullptr) != 0)
        return systemError("remount");
    return {};
}

} // namespace zv::test
