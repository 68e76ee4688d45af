#pragma once

#include "platform/desktop/ApplicationActivation.h"

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace zv {

class Scheduler;

// Activation as X11 knows it: our window in front asks for the keyboard with
// the server's time of now, the others are raised behind it; a window shown
// before the next turn of the main queue (the alert that follows) asks for it
// as soon as it is on screen. Elsewhere Qt's own activation serves.
class WindowActivation final : public QObject, public ApplicationActivation {
public:
    explicit WindowActivation(Scheduler& scheduler);
    void activateIgnoringOtherApps() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void bringForward(QWidget* window);
    void disarm();

    Scheduler& scheduler_;
    bool armed_ = false;
    QPointer<QWidget> shown_;        // the window shown while armed
    QPointer<QWindow> shownWindow_;  // its native window, until it is exposed
};

} // namespace zv
