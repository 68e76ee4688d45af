#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

namespace zv {

// One display as the product sees it, in screen coordinates (y down). The
// auxiliary top areas are the menu-bar strips left and right of a camera
// housing; ordinary screens have none.
struct ScreenDescription {
    QString name;
    QRect frame;
    QRect visibleFrame;
    std::optional<QRect> auxiliaryTopLeftArea;
    std::optional<QRect> auxiliaryTopRightArea;
};

// The displays of the desktop.
class Screens {
public:
    virtual ~Screens() = default;
    virtual QList<ScreenDescription> screens() const = 0;

    // The screen whose frame holds the point, else nothing.
    std::optional<ScreenDescription> screenAt(QPoint point) const;
    // The primary screen, when there is a screen at all.
    std::optional<ScreenDescription> primary() const;
};

// The screens Qt knows. Linux reports no camera housings.
class QtScreens final : public Screens {
public:
    QList<ScreenDescription> screens() const override;
};

} // namespace zv
