#pragma once

#include <QByteArray>
#include <QString>
#include <fcntl.h>
#include <sys/types.h>

namespace zv {

// Reads a file that another program may replace at any moment: opened once,
// never through a link in its last part, never blocking on a FIFO or a
// device; the open file itself is checked with fstat, and no more than the
// bound is ever read, however large it is or grows.
enum class RegularFileRead {
    Read,
    Missing,    // no such file
    Unreadable, // cannot be opened (its mode, a folder on the way that is not one)
    NotAFile,   // a link, a FIFO, a device, a folder
    TooLarge,   // larger than the bound
};
// The name is relative to the folder descriptor (AT_FDCWD: to the current
// folder, or an absolute path). *bytes holds at most maxBytes bytes after a
// Read; the reason goes to *error otherwise. *owner, when asked, is the
// owner of the file that was read.
RegularFileRead readRegularFile(int folder, const QByteArray& name, qint64 maxBytes, QByteArray* bytes,
                                QString* error = nullptr, uid_t* owner = nullptr);
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error = nullptr,
                                uid_t* owner = nullptr);

} // namespace zv
