#include "Zel_Varnis/panel/PanelAppearance.h"

#include "platform/desktop/Appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QPalette>
#include <QStyle>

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
    QPalette palette = QApplication::palette();
    const bool paletteIsDark = palette.color(QPalette::Window).lightness() < 128;
    // A dark desktop theme must not carry the light appearance's dark status
    // lines and icons onto a dark plate: the light panel takes the style's own
    // light colours then.
    if (!panelIsDark())
        return paletteIsDark ? QApplication::style()->standardPalette() : palette;
    if (paletteIsDark)
        return palette;
    const QColor window(40, 40, 42), base(30, 30, 32), text(235, 235, 240), button(58, 58, 62);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, QColor(10, 132, 255));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Light, QColor(80, 80, 84));
        palette.setColor(group, QPalette::Midlight, QColor(70, 70, 74));
        palette.setColor(group, QPalette::Mid, QColor(50, 50, 54));
        palette.setColor(group, QPalette::Dark, QColor(20, 20, 22));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 135));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 135));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 135));
    return palette;
}

void followPanelPalette(QWidget* widget) {
    widget->setPalette(panelPalette());
    QObject::connect(&Appearance::current(), &Appearance::changed, widget,
                     [widget] { widget->setPalette(panelPalette()); });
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
