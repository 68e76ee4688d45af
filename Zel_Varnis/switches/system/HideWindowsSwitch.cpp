#include "Zel_Varnis/switches/system/HideWindowsSwitch.h"

#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"

#include <QCoreApplication>

namespace zv {
namespace {

// A flag of the Info dictionary: a Boolean (or a number standing for one);
// missing or of another type counts as false.
bool flag(const QVariantMap& info, const char* key) {
    const QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toLongLong() != 0;
    return false;
}

} // namespace

bool hideWindowsCandidate(const RunningApplication& application, const OSVersion& osVersion) {
    const QString& path = application.bundlePath;
    // A desktop program without a bundle: its desktop entry and windows stand
    // for the Info dictionary. Windows that skip the taskbar (panels, the
    // desktop, tray popups) and NoDisplay entries mark agents; this
    // application never hides itself.
    if (path.isEmpty() && application.ownsWindows)
        return application.processIdentifier != QCoreApplication::applicationPid() && application.ownsTaskbarWindow &&
               !application.desktopEntryNoDisplay;
    if (osVersion.isAtLeast(13) &&
        path == QStringLiteral("/System/Volumes/Preboot/Cryptexes/App/System/Applications/Safari.app"))
        return true;
    if (path.isEmpty() || !path.endsWith(QStringLiteral(".app")))
        return false;
    if (!path.startsWith(QStringLiteral("/System/Applications"))) {
        for (const char* prefix : {"/System/", "/Library/", "/private/"}) {
            if (path.startsWith(QString::fromLatin1(prefix)))
                return false;
        }
        if (path.contains(QStringLiteral("Helper")) || path.startsWith(QStringLiteral("/usr/libexec")))
            return false;
    }
    const Bundle bundle(path);
    const auto& info = bundle.infoDictionary();
    if (!info)
        return true;
    if (flag(*info, "LSUIElement") || flag(*info, "NSUIElement") || flag(*info, "LSBackgroundOnly"))
        return false;
    return !flag(*info, "NSExtension");
}

QString HideWindowsSwitch::title() const {
    return env().localization->localized(QStringLiteral("hide-windows.title"));
}

void HideWindowsSwitch::operate(StateValue requested, std::function<void()> completion) {
    // Only the one event, and no toggle count.
    env().analytics->trackEvent(QStringLiteral("Switch"), {{QStringLiteral("Item"), QStringLiteral("Hide Windows")}});
    {
        Workspace& workspace = env().require<Workspace>();
        QList<RunningApplication> kept;
        for (const RunningApplication& app : workspace.runningApplications()) {
            if (hideWindowsCandidate(app, env().system->osVersion()))
                kept << app;
        }
        for (const RunningApplication& app : kept) {
            if (requested == StateValue::on)
                workspace.hide(app);
            else
                workspace.unhide(app);
        }
    }
    _state = requested;
    if (completion)
        completion();
}

} // namespace zv
