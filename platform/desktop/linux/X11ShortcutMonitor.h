#pragma once

#include "platform/desktop/GlobalShortcutMonitor.h"

#include <QAbstractNativeEventFilter>
#include <set>
#include <vector>

struct xcb_connection_t;

namespace zv {

// Grabs each bound key on the root window, with every Caps Lock and Num Lock
// variant, and hears the presses through a native event filter. A grab that
// another program holds fails with BadAccess: that binding is not made.
// While one of our own popups holds the keyboard, a bound combination pressed
// there is taken from it and acts as anywhere else.
class X11ShortcutMonitor final : public GlobalShortcutMonitor, private QAbstractNativeEventFilter {
public:
    X11ShortcutMonitor(xcb_connection_t* connection, Scheduler& scheduler);
    ~X11ShortcutMonitor() override;

    void removeAllActions() override;
    bool addAction(std::shared_ptr<ShortcutAction> action, EventType type) override;
    void removeAction(const std::shared_ptr<ShortcutAction>& action) override;
    bool isTakenByAnotherProgram(const Shortcut& shortcut) override;
    std::size_t actionCount() const override { return actions_.size(); }

    // The X11 modifier mask for the product's modifier bits.
    static std::uint16_t x11Modifiers(std::uint32_t modifierFlags);

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool grab(std::uint8_t keyCode, std::uint16_t modifiers);
    void ungrab(std::uint8_t keyCode, std::uint16_t modifiers);
    std::uint16_t numLockMask() const;

    xcb_connection_t* connection_;
    Scheduler& scheduler_;
    std::uint32_t root_ = 0;
    std::vector<std::shared_ptr<ShortcutAction>> actions_;
    std::set<std::pair<std::uint8_t, std::uint16_t>> grabbed_;
    std::set<std::uint8_t> keysDown_; // to tell auto-repeat from a new press
};

} // namespace zv
