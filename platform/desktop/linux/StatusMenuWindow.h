#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace zv {

// The popup that stands for a status item's menu: a frameless window at the
// icon holding one view (the panel), sized to it and never over the icon:
// below it, or above it when only there is room, no taller than the room on
// that side. A view taller than that scrolls, with a scroll bar beside it
// (in the view's colours) that shows it does; the view sees the part that
// shows from its place in the window's viewport. Each opening starts at the
// top. It closes on a click outside, like a menu.
class StatusMenuWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kWindowTitle = "ZelVarnis Panel";

    StatusMenuWindow();
    ~StatusMenuWindow() override;

    // Shows the view; the window does not own it (the previous one is handed back unowned).
    void setView(QWidget* view);
    QWidget* view() const;

    // Makes the closed window ready to open: its native window made (not
    // mapped), its widgets and the view's polished, its layout done, so that
    // opening only places, maps and paints it.
    void prepare();

    // Opens the window with its top left corner at anchor's top left + offset,
    // kept inside the available area of the screen at the anchor.
    void openAt(QRect anchor, QPoint offset);
    // The screens changed while open: placed again at the anchor's new frame,
    // or closed when there is none or it is on no screen.
    void follow(std::optional<QRect> anchor);

    // Where a window of the content size goes: at anchor.topLeft() + offset
    // when it fits below the anchor, else above it (the same gap) when it fits
    // there, else on the roomier side, as tall as that room; moved sideways
    // into the available area. It never covers the anchor.
    static QRect placement(QRect anchor, QPoint offset, QSize content, QRect available);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();

    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> view_;
    QRect anchor_;
    QPoint offset_;
};

} // namespace zv
