#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace zv {

// Where the keyboard is: a ring in the accent colour around the widget that
// has the focus, once a key moved it there (Tab, Shift+Tab, a shortcut) and
// until the next click. It is drawn over the window, the same in the light
// and the dark scheme and whatever the style draws for focus itself, which
// on a dark plate or a selected row can be next to nothing.
class KeyboardFocusMark : public QObject {
    Q_OBJECT
public:
    // Marks the focus in every window from now on; made once, on the first
    // window that takes the keyboard, never on the way to the icon.
    static void install();
    // The mark of this run, once installed (tests look at it).
    static KeyboardFocusMark* current();

    // The widget the ring stands around; none while it is hidden.
    QWidget* markedWidget() const;
    // The ring, a child of the marked widget's window; none before the first.
    QWidget* ring() const { return ring_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardFocusMark();
    void follow(QWidget* widget);
    void place();

    QPointer<QWidget> target_;
    QPointer<QWidget> ring_;
    // The target and its parents up to its window: any of them moving,
    // resizing, scrolling or hiding moves the ring.
    QList<QPointer<QWidget>> chain_;
    bool keyboard_ = false;
};

} // namespace zv
