#include "Zel_Varnis/core/AutoStartProtocol.h"

#include "platform/desktop/AlertPresenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/LoginItems.h"

namespace zv {

QString AutoStartProtocol::loginItemIdentifier() const {
    return facilities_.bundleIdentifier + QLatin1Char('.') + helperName();
}

bool AutoStartProtocol::syncLoginItem() {
    const bool wanted = facilities_.defaults.boolForKey(defaultsKey());
    if (!facilities_.loginItems.setEnabled(loginItemIdentifier(), wanted))
        logInfo(QStringLiteral("The login item could not be brought in line with the stored wish (%1)")
                    .arg(wanted ? QStringLiteral("on") : QStringLiteral("off")));
    return wanted;
}

bool AutoStartProtocol::setAutoStart(bool enabled) {
    QString reason;
    if (facilities_.loginItems.setEnabled(loginItemIdentifier(), enabled, &reason)) {
        facilities_.defaults.set(defaultsKey(), enabled);
        return true;
    }
    // The user learns what stood in the way, so that it can be put right.
    QString text = QStringLiteral("Set Auto Start Failed!");
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    facilities_.alerts.runModal(Alert{QString(), text, AlertStyle::critical, {QStringLiteral("OK")}});
    return false;
}

} // namespace zv
