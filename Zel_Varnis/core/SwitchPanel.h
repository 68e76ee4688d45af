#pragma once

#include <QList>

class QWidget;

namespace zv {

class SwitchItem;

// What the application delegate needs of the panel that its status item's menu
// shows. The panel library provides it; the delegate only sees this.
class SwitchPanel {
public:
    virtual ~SwitchPanel() = default;
    virtual QWidget* view() = 0;
    // Rebuilds the panel from the store.
    virtual void reload() = 0;
    // The switch of each section's row, when it has one (one entry per section).
    virtual QList<SwitchItem*> rowSwitches() = 0;
};

} // namespace zv
