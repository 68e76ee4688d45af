#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace zv {

// Replaces a file with new content so that a reader, a crash or a full disk
// only ever sees the old file or the whole new one. The content goes to a
// temporary file beside it (made new, never through a link), every write is
// checked and the file synced before it is renamed over the old one, then the
// folder is synced. On any failure the temporary file is removed, the old
// file stays as it was, and false comes back with the reason (the system's
// words, such as "No space left on device").
//
// The new file gets the mode given; without one, the old file's mode, or the
// usual mode under the umask for a file that did not exist.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                 std::optional<mode_t> mode = std::nullopt);
// The same in a folder given by a descriptor; name is a plain name in it.
bool replaceFileAt(int folder, const QByteArray& name, const QByteArray& bytes, QString* error = nullptr,
                   std::optional<mode_t> mode = std::nullopt);

} // namespace zv
