#pragma once

#include <QString>
#include <optional>

namespace zv {

// Moves a file that could not be used out of the way under a name of its own
// beside it (path.corrupt, path.corrupt-2, ...), never over an earlier copy:
// the user may want each of them back. The new path, or nothing when no free
// name was left or the move failed.
std::optional<QString> keepAside(const QString& path);

} // namespace zv
