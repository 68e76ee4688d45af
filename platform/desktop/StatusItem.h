#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zv {

// Hears what happens to a status item's menu (the panel's popup window).
class StatusMenuDelegate {
public:
    virtual ~StatusMenuDelegate() = default;
    virtual void menuWillOpen() = 0;
    virtual void menuDidClose() = 0;
};

// The application's icon in the tray (or in the stand-in bar) and the menu it
// opens. The menu is one view, the panel, shown in a popup window placed at
// the icon. Main thread only.
class StatusItem : public QObject {
    Q_OBJECT
public:
    // Whether there is a button at all: false only when neither a tray nor the
    // stand-in bar can be shown.
    virtual bool hasButton() const = 0;
    virtual void setImage(const QIcon& icon, const QString& name) = 0;
    // The name of the image shown, empty before the first one.
    virtual QString imageName() const = 0;
    virtual void setHighlighted(bool highlighted) = 0;
    virtual bool isHighlighted() const = 0;
    // The button's frame in screen coordinates, when known.
    virtual std::optional<QRect> buttonFrame() const = 0;

    // The menu's only view. The item shows it but does not own it; the caller
    // deletes a view it replaces.
    virtual void setMenuView(QWidget* view) = 0;
    virtual QWidget* menuView() const = 0;
    virtual void setMenuDelegate(StatusMenuDelegate* delegate) = 0;
    // Opens the menu with its top left corner at the offset from the button's
    // top left corner. Returns at once; the delegate hears when it closes.
    virtual void popUpMenu(QPoint offsetInButton) = 0;
    // Closes the menu when it is open.
    virtual void cancelTracking() = 0;
    virtual bool isMenuOpen() const = 0;
    // Runs done once, from the event loop, after the icon has first been
    // painted (or a short while after it was shown, where that cannot be
    // seen), so that work which can wait never holds up the icon. Where the
    // item cannot tell, it runs done at once.
    virtual void whenIconShown(std::function<void()> done) { done(); }
};

// Makes the status item of the running desktop.
class StatusItemHost {
public:
    virtual ~StatusItemHost() = default;
    virtual std::unique_ptr<StatusItem> makeStatusItem() = 0;
};

} // namespace zv
