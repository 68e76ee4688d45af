#include "platform/desktop/ExternalOpener.h"

#include "platform/foundation/Log.h"

#include <QDesktopServices>

namespace zv {

bool openURLExternally(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto")) {
        logError(QStringLiteral("Refused to open an address of scheme %1").arg(scheme), QStringLiteral("desktop"));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace zv
