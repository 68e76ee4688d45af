#include "platform/desktop/ColorAssets.h"

#include "platform/desktop/Appearance.h"

#include <map>

namespace zv {
namespace {

const std::map<QString, DynamicColor>& catalogue() {
    static const std::map<QString, DynamicColor> colors{
        {QStringLiteral("controlBackgroundColor"), {ColorAssets::white(1.0), QColor(30, 30, 30)}},
        {QStringLiteral("labelColor"), {ColorAssets::white(0.0, 0.85), ColorAssets::white(1.0, 0.85)}},
        {QStringLiteral("secondaryLabelColor"), {ColorAssets::white(0.0, 0.5), ColorAssets::white(1.0, 0.55)}},
        // The bar under the About pane's content.
        {QStringLiteral("PreferencesBottomViewColor"), {QColor(236, 236, 236), QColor(44, 44, 46)}},
        // The translucent plate behind the heads-up window's content.
        {QStringLiteral("HUDBackgroundColor"), {QColor(236, 236, 236, 235), QColor(38, 38, 38, 225)}},
        // Its fine edge where no window manager draws a shadow.
        {QStringLiteral("HUDEdgeColor"), {QColor(0, 0, 0, 90), QColor(255, 255, 255, 80)}},
        // The background of a switch row that the last catalogue update added.
        {QStringLiteral("NewSwitchColor"), {QColor(255, 204, 0, 70), QColor(255, 214, 10, 60)}},
    };
    return colors;
}

} // namespace

std::optional<DynamicColor> ColorAssets::named(const QString& name) {
    const auto it = catalogue().find(name);
    if (it == catalogue().end())
        return std::nullopt;
    return it->second;
}

QColor ColorAssets::color(const QString& name, const Appearance& appearance) {
    return color(name, appearance.isDark());
}

QColor ColorAssets::white(double level, double alpha) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

QColor ColorAssets::color(const QString& name, bool dark) {
    const auto asset = named(name);
    return asset ? asset->resolved(dark) : QColor();
}

} // namespace zv
