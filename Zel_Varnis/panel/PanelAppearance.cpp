#include "Zel_Varnis/panel/PanelAppearance.h"

#include "platform/Environment.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QPalette>

namespace zv {

bool panelIsDark() {
    // The desktop's appearance setting wins; otherwise the palette tells.
    if (Environment::hasCurrent() && Environment::current().standardDefaults) {
        const auto style = Environment::current().standardDefaults->stringForKey(QStringLiteral("AppleInterfaceStyle"));
        if (style)
            return style->compare(QLatin1String("Dark"), Qt::CaseInsensitive) == 0;
    }
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor panelHoverColor() {
    QColor color = panelIsDark() ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(0.1f);
    return color;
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
