#include "Zel_Varnis/panel/NotchWarning/NotchWarning.h"

#include "platform/Environment.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/ApplicationActivation.h"
#include "platform/desktop/Screens.h"
#include "platform/desktop/StatusItem.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"
#include "platform/services/ModuleResources.h"
#include "platform/system/SystemInfo.h"

namespace zv {
namespace {
QString describe(const QRect& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The module's code marks where the module lives.
const ModuleResources& kitResources() {
    static const ModuleResources resources(QString::fromLatin1(NotchWarning::kBundleName),
                                           reinterpret_cast<const void*>(&NotchWarning::bundleDirectory));
    return resources;
}
} // namespace

QString NotchWarning::bundleDirectory() {
    return kitResources().directory();
}

QString appDisplayName(const Bundle& bundle, const QString& language) {
    const QString keys[] = {QStringLiteral("CFBundleDisplayName"), QStringLiteral("CFBundleName")};
    for (const QString& key : keys)
        if (auto name = bundle.localizedInfoString(key, language))
            return *name;
    for (const QString& key : keys)
        if (auto name = bundle.infoString(key))
            return *name;
    return QStringLiteral("Unknown App");
}

void NotchWarning::checkNotchWarning(StatusItem& statusItem, const Screens& screens, AlertPresenter& alerts,
                                     ApplicationActivation& activation, Environment& env) {
    UserDefaults& defaults = *env.standardDefaults;
    if (defaults.boolForKey(QString::fromLatin1(kDontPromptKey)) || !env.system->osVersion().isAtLeast(12))
        return;
    if (!statusItem.hasButton())
        return;
    const auto frame = statusItem.buttonFrame();
    if (!frame)
        return;
    const auto screen = screens.screenAt(frame->center());
    if (!screen || !screen->auxiliaryTopLeftArea || !screen->auxiliaryTopRightArea)
        return;
    const QRect& left = *screen->auxiliaryTopLeftArea;
    const QRect& right = *screen->auxiliaryTopRightArea;
    const int leftMaxX = left.x() + left.width();
    const QRect gap(leftMaxX, left.y(), right.x() - leftMaxX, left.height());
    logDebug(QStringLiteral("The status item frame is %1").arg(describe(*frame)), QStringLiteral("notch"));
    logDebug(QStringLiteral("The black hole area is %1").arg(describe(gap)), QStringLiteral("notch"));
    if (!gap.intersects(*frame))
        return;
    logDebug(QStringLiteral("The black hole area covered the status item"), QStringLiteral("notch"));
    const Localization l10n = kitResources().texts();
    activation.activateIgnoringOtherApps();
    const int response = alerts.runModal(Alert{
        l10n.localized(QStringLiteral("the-notch-issue.title")),
        l10n.localizedFormat(QStringLiteral("the-notch-issue.message-%@"),
                             {appDisplayName(*env.bundle, env.localization->currentLanguage())}),
        AlertStyle::critical,
        {l10n.localized(QStringLiteral("common.ok")), l10n.localized(QStringLiteral("common.dont-prompt-next-time"))}});
    if (response == AlertPresenter::kFirstButtonReturn + 1)
        defaults.set(QString::fromLatin1(kDontPromptKey), true);
}

} // namespace zv
