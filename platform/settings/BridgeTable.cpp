#include "platform/settings/BridgeTable.h"

namespace zv {
namespace {

DesktopSettingKey gsettings(const char* schema, const char* key) {
    return DesktopSettingKey::gsettings(QString::fromLatin1(schema), QString::fromLatin1(key));
}
DesktopSettingKey xfconf(const char* channel, const char* property) {
    return DesktopSettingKey::xfconf(QString::fromLatin1(channel), QString::fromLatin1(property));
}

} // namespace

std::vector<BridgeRow> bridgeTable() {
    using C = SettingConversion;
    const QString finder = QStringLiteral("com.apple.finder");
    const QString dock = QStringLiteral("com.apple.dock");
    const QString showAll = QStringLiteral("AppleShowAllFiles");
    const QString createDesktop = QStringLiteral("CreateDesktop");
    const QString autohide = QStringLiteral("autohide");
    const QString notificationCenter = QStringLiteral("com.apple.notificationcenterui");
    const QString doNotDisturb = QStringLiteral("doNotDisturb");
    const QString global = QStringLiteral("NSGlobalDomain");
    const QString interfaceStyle = QStringLiteral("AppleInterfaceStyle");
    // clang-format off
    return {
        {finder, showAll, gsettings("org.gtk.Settings.FileChooser", "show-hidden"), C::boolean()},
        {finder, showAll, gsettings("org.gtk.gtk4.Settings.FileChooser", "show-hidden"), C::boolean()},
        {finder, showAll, gsettings("org.nemo.preferences", "show-hidden-files"), C::boolean()},
        {finder, showAll, gsettings("org.mate.caja.preferences", "show-hidden-files"), C::boolean()},
        {finder, showAll, xfconf("thunar", "/last-show-hidden"), C::boolean()},
        {finder, createDesktop, gsettings("org.nemo.desktop", "show-desktop-icons"), C::boolean(true)},
        {finder, createDesktop, gsettings("org.mate.background", "show-desktop-icons"), C::boolean(true)},
        // xfdesktop: 0 no icons, 1 minimised windows, 2 files and launchers.
        {finder, createDesktop, xfconf("xfce4-desktop", "/desktop-icons/style"), C::hiddenAsZeroStyle(2)},
        // The dock hides only when it is not fixed and hides automatically.
        {dock, autohide, gsettings("org.gnome.shell.extensions.dash-to-dock", "dock-fixed"), C::invertedBoolean()},
        {dock, autohide, gsettings("org.gnome.shell.extensions.dash-to-dock", "autohide"), C::boolean()},
        // Do Not Disturb hides the banners; Notification Center keeps it per host.
        {notificationCenter, doNotDisturb, gsettings("org.gnome.desktop.notifications", "show-banners"),
         C::invertedBoolean(), true},
        {notificationCenter, doNotDisturb, xfconf("xfce4-notifyd", "/do-not-disturb"), C::boolean(), true},
        // Dark is "Dark"; light is no style at all, and a desktop preferring light reads as light.
        {global, interfaceStyle, gsettings("org.gnome.desktop.interface", "color-scheme"),
         C::enumeration({{QVariant(), QStringLiteral("default")},
                         {QStringLiteral("Dark"), QStringLiteral("prefer-dark")}})},
    };
    // clang-format on
}

} // namespace zv
