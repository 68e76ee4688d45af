#pragma once

#include "platform/desktop/GlobalShortcutMonitor.h"

#include <QAbstractNativeEventFilter>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

struct xcb_connection_t;

namespace zv {

// Grabs each bound key on the root window, with every Caps Lock and Num Lock
// variant, and hears the presses through a native event filter. A grab that
// another program holds fails with BadAccess: that binding is not made.
// While one of our own popups holds the keyboard, a bound combination pressed
// there is taken from it and acts as anywhere else. A key counts as down, so
// that its auto-repeat does not act again, until its release is heard or the
// X server says it is up: a handler that closes the popup sends the release
// elsewhere.
class X11ShortcutMonitor final : public GlobalShortcutMonitor, private QAbstractNativeEventFilter {
public:
    // How often the X server is asked which keys are down while one is marked down.
    static constexpr std::chrono::milliseconds kKeyUpPoll{50};
    // How many polls an answer of the X server may take before it is given up.
    static constexpr int kKeymapTries = 40;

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
    // Asks the X server which keys are down, without waiting for the answer.
    void watchKeysUp();
    // Takes the answer when it has come, and forgets the keys that are up.
    void checkKeysUp(int triesLeft);

    xcb_connection_t* connection_;
    Scheduler& scheduler_;
    std::uint32_t root_ = 0;
    std::vector<std::shared_ptr<ShortcutAction>> actions_;
    std::set<std::pair<std::uint8_t, std::uint16_t>> grabbed_;
    std::set<std::uint8_t> keysDown_; // to tell auto-repeat from a new press
    std::map<std::uint8_t, std::uint32_t> lastRelease_; // each key's last release, by server time
    std::optional<unsigned int> keymapRequest_; // a question about the keys down, not yet answered
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zv
