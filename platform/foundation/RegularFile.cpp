#include "platform/foundation/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

RegularFileRead fail(RegularFileRead kind, const QString& reason, QString* error) {
    if (error)
        *error = reason;
    return kind;
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

RegularFileRead readRegularFile(int folder, const QByteArray& name, qint64 maxBytes, QByteArray* bytes,
                                QString* error, uid_t* owner) {
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return fail(RegularFileRead::Missing, QStringLiteral("no such file"), error);
        if (errno == ELOOP)
            return fail(RegularFileRead::NotAFile, QStringLiteral("a symbolic link, not a file"), error);
        return fail(RegularFileRead::Unreadable, systemError(), error);
    }
    struct stat status {};
    RegularFileRead outcome = RegularFileRead::Read;
    if (::fstat(fd, &status) != 0) {
        outcome = fail(RegularFileRead::Unreadable, systemError(), error);
    } else if (!S_ISREG(status.st_mode)) {
        outcome = fail(RegularFileRead::NotAFile, QStringLiteral("not a regular file"), error);
    } else if (status.st_size > maxBytes) {
        outcome = fail(RegularFileRead::TooLarge, QStringLiteral("larger than %1 bytes").arg(maxBytes), error);
    } else {
        // One byte past the bound tells a file that grew since the check.
        QByteArray read(static_cast<qsizetype>(std::min<qint64>(status.st_size, maxBytes) + 1), Qt::Uninitialized);
        qint64 done = 0;
        while (outcome == RegularFileRead::Read && done <= maxBytes) {
            if (done == read.size())
                read.resize(static_cast<qsizetype>(std::min<qint64>(read.size() * 2, maxBytes + 1)));
            const ssize_t n = ::read(fd, read.data() + done, static_cast<size_t>(read.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                outcome = fail(RegularFileRead::Unreadable, systemError(), error);
            else if (n == 0)
                break;
            else
                done += n;
        }
        if (outcome == RegularFileRead::Read && done > maxBytes)
            outcome = fail(RegularFileRead::TooLarge, QStringLiteral("larger than %1 bytes").arg(maxBytes), error);
        if (outcome == RegularFileRead::Read) {
            read.truncate(static_cast<qsizetype>(done));
            *bytes = std::move(read);
            if (owner)
                *owner = status.st_uid;
        }
    }
    ::close(fd);
    return outcome;
}

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error,
                                uid_t* owner) {
    return readRegularFile(AT_FDCWD, QFile::encodeName(path), maxBytes, bytes, error, owner);
}

} // namespace zv
