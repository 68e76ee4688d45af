#include "platform/desktop/linux/WindowActivation.h"

#include "platform/foundation/Scheduler.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace zv {
namespace {

// A window the user works in: not a popup, a tool window or one kept on top.
bool isNormalWindow(const QWidget* widget) {
    const Qt::WindowType type = widget->windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void bringForward(QWidget* window) {
    window->raise();
    window->activateWindow();
}

} // namespace

WindowActivation::WindowActivation(Scheduler& scheduler) : scheduler_(scheduler) {}

void WindowActivation::activateIgnoringOtherApps() {
    QWidget* front = QApplication::activeWindow();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !isNormalWindow(widget))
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
        if (widget->isWindow() && isNormalWindow(widget)) {
            disarm();
            bringForward(widget);
        }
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
