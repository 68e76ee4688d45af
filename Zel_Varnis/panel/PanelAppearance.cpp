#include "Zel_Varnis/panel/PanelAppearance.h"

#include "platform/desktop/Appearance.h"
#include "platform/desktop/SchemePalette.h"

#include <QCheckBox>
#include <QPalette>

namespace zv {

bool panelIsDark() {
    return Appearance::current().isDark();
}

QColor panelHoverColor() {
    QColor color = panelIsDark() ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(0.1f);
    return color;
}

QPalette panelPalette() {
    return schemePalette();
}

void followPanelPalette(QWidget* widget) {
    followScheme(widget);
}

void keepCheckBoxVisible(QCheckBox* box) {
    const auto apply = [box] {
        // The style draws the box's outline from the window colour, a shade
        // darker: on a dark window it vanishes, so the box takes a lighter one.
        QPalette colors = box->palette();
        colors.setColor(QPalette::Window,
                        panelIsDark() ? QColor(150, 150, 156) : panelPalette().color(QPalette::Window));
        box->setPalette(colors);
    };
    apply();
    QObject::connect(&Appearance::current(), &Appearance::changed, box, apply);
}

QColor panelColorAsset(const QString& name) {
    const bool dark = panelIsDark();
    if (name == QLatin1String("StatusTextColor"))
        return dark ? QColor(255, 255, 255, 150) : QColor(0, 0, 0, 140);
    if (name == QLatin1String("ErrorColor"))
        return dark ? QColor(255, 105, 97) : QColor(215, 0, 21);
    if (name == QLatin1String("separatorColor"))
        return dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 25);
    return {};
}

} // namespace zv
