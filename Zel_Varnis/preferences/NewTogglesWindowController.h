#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

namespace zv {

class NewTogglesView;
class ObjectContext;

// The window that lists the switches an update added. "done" hands back
// whether the last toggle set was on; the caller closes and releases the window.
// Escape closes it as its title bar's close button does.
class NewTogglesWindowController : public QWidget {
    Q_OBJECT
public:
    NewTogglesWindowController(ObjectContext& context, const QStringList& newSwitchNames,
                               std::function<void(bool enabledNewToggles)> done);

    NewTogglesView* view() const { return view_; }
    void updateLocale();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    NewTogglesView* view_ = nullptr;
};

} // namespace zv
