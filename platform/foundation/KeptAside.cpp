#include "platform/foundation/KeptAside.h"

#include <QFile>
#include <QFileInfo>

namespace zv {

std::optional<QString> keepAside(const QString& path) {
    constexpr int kMaxCopies = 100;
    for (int n = 1; n <= kMaxCopies; ++n) {
        const QString aside = path + (n == 1 ? QStringLiteral(".corrupt") : QStringLiteral(".corrupt-%1").arg(n));
        if (QFileInfo(aside).exists() || QFileInfo(aside).isSymLink())
            continue;
        if (!QFile::rename(path, aside))
            return std::nullopt;
        return aside;
    }
    return std::nullopt;
}

} // namespace zv
