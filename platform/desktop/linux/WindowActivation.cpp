#include "platform/desktop/linux/WindowActivation.h"

#include "platform/desktop/linux/X11Windows.h"
#include "platform/foundation/Scheduler.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace zv {
namespace {

// A window the user works in: not a popup, a tool window or one kept on top.
bool isNormalWindow(const QWidget* widget) {
    const Qt::WindowType type = widget->windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

WindowActivation::WindowActivation(Scheduler& scheduler) : scheduler_(scheduler) {}

void WindowActivation::bringForward(QWidget* window) {
    window->raise();
    // Qt stamps its own request with the time of the last event it saw, which
    // the server ignores once another program took the focus after it.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && X11Windows::activate(quint32(window->winId())))
        return;
    window->activateWindow();
}

void WindowActivation::activateIgnoringOtherApps() {
    QWidget* front = QApplication::activeWindow();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !isNormalWindow(widget) || widget == front)
            continue;
        widget->raise();
        if (!front)
            front = widget;
    }
    if (front)
        bringForward(front);
    if (!armed_) {
        armed_ = true;
        qApp->installEventFilter(this);
    }
    QPointer<WindowActivation> self(this);
    scheduler_.post([self] {
        if (self)
            self->disarm();
    });
}

bool WindowActivation::eventFilter(QObject* watched, QEvent* event) {
    if (armed_ && event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && isNormalWindow(widget) && widget->windowHandle()) {
            // Not on screen yet: it asks for the keyboard once it is.
            disarm();
            shown_ = widget;
            shownWindow_ = widget->windowHandle();
            shownWindow_->installEventFilter(this);
        }
    } else if (watched == shownWindow_ && event->type() == QEvent::Expose && shownWindow_->isExposed()) {
        shownWindow_->removeEventFilter(this);
        shownWindow_ = nullptr;
        if (shown_)
            bringForward(shown_);
    }
    return QObject::eventFilter(watched, event);
}

void WindowActivation::disarm() {
    if (!armed_)
        return;
    armed_ = false;
    qApp->removeEventFilter(this);
}

} // namespace zv
