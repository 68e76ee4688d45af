#include "platform/desktop/Screens.h"

#include <QGuiApplication>
#include <QScreen>

namespace zv {

std::optional<ScreenDescription> Screens::screenAt(QPoint point) const {
    for (const auto& screen : screens())
        if (screen.frame.contains(point))
            return screen;
    return std::nullopt;
}

std::optional<ScreenDescription> Screens::primary() const {
    const auto all = screens();
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

QList<ScreenDescription> QtScreens::screens() const {
    QList<ScreenDescription> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        out << ScreenDescription{primary->name(), primary->geometry(), primary->availableGeometry(), {}, {}};
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            out << ScreenDescription{screen->name(), screen->geometry(), screen->availableGeometry(), {}, {}};
    return out;
}

} // namespace zv
