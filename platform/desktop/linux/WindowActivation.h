#pragma once

#include "platform/desktop/ApplicationActivation.h"

#include <QObject>

namespace zv {

class Scheduler;

// Activation as X11 knows it: each of our visible normal windows is raised and
// the one in front asks for the focus; a window shown before the next turn of
// the main queue (the alert that follows) is raised and asks for it too.
class WindowActivation final : public QObject, public ApplicationActivation {
public:
    explicit WindowActivation(Scheduler& scheduler);
    void activateIgnoringOtherApps() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void disarm();

    Scheduler& scheduler_;
    bool armed_ = false;
};

} // namespace zv
