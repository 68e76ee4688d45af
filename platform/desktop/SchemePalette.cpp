#include "platform/desktop/SchemePalette.h"

#include "platform/desktop/Appearance.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace zv {

QPalette schemePalette() {
    QPalette palette = QApplication::palette();
    const bool paletteIsDark = palette.color(QPalette::Window).lightness() < 128;
    // A dark desktop theme must not carry the light scheme's dark status
    // lines and icons onto a dark plate: the light scheme takes the style's
    // own light colours then.
    if (!Appearance::current().isDark())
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

void followScheme(QWidget* widget) {
    widget->setPalette(schemePalette());
    QObject::connect(&Appearance::current(), &Appearance::changed, widget,
                     [widget] { widget->setPalette(schemePalette()); });
}

} // namespace zv
