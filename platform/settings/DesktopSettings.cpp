#include "platform/settings/DesktopSettings.h"

#include <QtGlobal>

namespace zv {

bool isDesktopSession() {
    return !qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP");
}

QString DesktopSettingKey::description() const {
    return source == SettingsSource::gsettings ? QStringLiteral("GSettings %1 %2").arg(schema, key)
                                               : QStringLiteral("Xfconf %1 %2").arg(schema, key);
}

} // namespace zv
