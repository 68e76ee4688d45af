#include "platform/desktop/linux/X11ShortcutMonitor.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace zv {
namespace {

constexpr std::uint8_t kBadAccess = 10;
constexpr std::uint32_t kNumLockKeysym = 0xff7f;

QString describe(const Shortcut& s) {
    return QStringLiteral("key %1 modifiers 0x%2").arg(s.keyCode).arg(s.modifierFlags, 0, 16);
}

// While one of our popups (the panel, a menu) is open it holds the keyboard,
// and the server gives every key to it instead of firing the grabs on the
// root window.
bool isOurOpenPopup(std::uint32_t window) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [window](const QWindow* w) {
        return w->handle() && w->type() == Qt::Popup && w->isVisible() && w->winId() == window;
    });
}

} // namespace

X11ShortcutMonitor::X11ShortcutMonitor(xcb_connection_t* connection, Scheduler& scheduler)
    : connection_(connection), scheduler_(scheduler) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    root_ = screens.data ? screens.data->root : 0;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11ShortcutMonitor::~X11ShortcutMonitor() {
    *alive_ = false;
    if (keymapRequest_)
        xcb_discard_reply(connection_, *keymapRequest_);
    removeAllActions();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::uint16_t X11ShortcutMonitor::x11Modifiers(std::uint32_t flags) {
    std::uint16_t mask = 0;
    if (flags & Shortcut::kShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (flags & Shortcut::kControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (flags & Shortcut::kOption)
        mask |= XCB_MOD_MASK_1;
    if (flags & Shortcut::kCommand)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

std::uint16_t X11ShortcutMonitor::numLockMask() const {
    // Which modifier Num Lock sits on depends on the keyboard map.
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const std::uint8_t minKey = setup->min_keycode, maxKey = setup->max_keycode;
    auto* keyboard = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, minKey, static_cast<std::uint8_t>(maxKey - minKey + 1)),
        nullptr);
    auto* modmap = xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    std::uint16_t mask = XCB_MOD_MASK_2;
    if (keyboard && modmap) {
        const int perCode = keyboard->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keyboard);
        const int symCount = xcb_get_keyboard_mapping_keysyms_length(keyboard);
        const xcb_keycode_t* mods = xcb_get_modifier_mapping_keycodes(modmap);
        const int perMod = modmap->keycodes_per_modifier;
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < perMod; ++k) {
                const xcb_keycode_t code = mods[m * perMod + k];
                if (code < minKey || code > maxKey)
                    continue;
                for (int i = 0; i < perCode; ++i) {
                    const int index = (code - minKey) * perCode + i;
                    if (index < symCount && syms[index] == kNumLockKeysym)
                        mask = static_cast<std::uint16_t>(1u << m);
                }
            }
    }
    std::free(keyboard);
    std::free(modmap);
    return mask;
}

bool X11ShortcutMonitor::grab(std::uint8_t keyCode, std::uint16_t modifiers) {
    const std::uint16_t numLock = numLockMask();
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, numLock, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
    std::vector<std::uint16_t> made;
    for (std::uint16_t variant : variants) {
        const auto mods = static_cast<std::uint16_t>(modifiers | variant);
        // Not owner events: while one of our own windows has the focus the
        // press and its release would go to that window, never to the root
        // where the filter below looks for them.
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 0, root_, mods, keyCode, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC));
        if (error) {
            const bool taken = error->error_code == kBadAccess;
            std::free(error);
            for (std::uint16_t m : made) // all variants or none
                xcb_ungrab_key(connection_, keyCode, root_, m);
            xcb_flush(connection_);
            if (!taken)
                logError(QStringLiteral("Global shortcut grab failed for key %1").arg(keyCode));
            return false;
        }
        made.push_back(mods);
    }
    xcb_flush(connection_);
    return true;
}

void X11ShortcutMonitor::ungrab(std::uint8_t keyCode, std::uint16_t modifiers) {
    const std::uint16_t numLock = numLockMask();
    for (std::uint16_t variant : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), numLock,
                                  static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)})
        xcb_ungrab_key(connection_, keyCode, root_, static_cast<std::uint16_t>(modifiers | variant));
    xcb_flush(connection_);
}

void X11ShortcutMonitor::removeAllActions() {
    for (const auto& [key, mods] : grabbed_)
        ungrab(key, mods);
    grabbed_.clear();
    actions_.clear();
    keysDown_.clear();
    lastRelease_.clear();
}

bool X11ShortcutMonitor::addAction(std::shared_ptr<ShortcutAction> action, EventType) {
    if (!action || action->shortcut.keyCode < 8 || action->shortcut.keyCode > 255)
        return false;
    const auto key = static_cast<std::uint8_t>(action->shortcut.keyCode);
    const std::uint16_t mods = x11Modifiers(action->shortcut.modifierFlags);
    if (!grabbed_.count({key, mods})) {
        if (!grab(key, mods)) {
            logDefault(QStringLiteral("Global shortcut not bound, %1 is held by another program")
                           .arg(describe(action->shortcut)));
            return false;
        }
        grabbed_.insert({key, mods});
    }
    actions_.push_back(std::move(action));
    return true;
}

void X11ShortcutMonitor::removeAction(const std::shared_ptr<ShortcutAction>& action) {
    const auto it = std::find(actions_.begin(), actions_.end(), action);
    if (it == actions_.end())
        return;
    actions_.erase(it);
    const auto key = static_cast<std::uint8_t>(action->shortcut.keyCode);
    const std::uint16_t mods = x11Modifiers(action->shortcut.modifierFlags);
    const bool stillUsed = std::any_of(actions_.begin(), actions_.end(), [&](const auto& other) {
        return other->shortcut.keyCode == key && x11Modifiers(other->shortcut.modifierFlags) == mods;
    });
    if (!stillUsed && grabbed_.erase({key, mods}))
        ungrab(key, mods);
}

bool X11ShortcutMonitor::isTakenByAnotherProgram(const Shortcut& shortcut) {
    if (shortcut.keyCode < 8 || shortcut.keyCode > 255)
        return false;
    const auto key = static_cast<std::uint8_t>(shortcut.keyCode);
    const std::uint16_t mods = x11Modifiers(shortcut.modifierFlags);
    if (grabbed_.count({key, mods}))
        return false; // ours
    if (!grab(key, mods))
        return true;
    ungrab(key, mods);
    return false;
}

bool X11ShortcutMonitor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (type == XCB_KEY_RELEASE) {
        // Wherever the release went: a key left marked as down would make its
        // next press look like auto-repeat and lose it.
        keysDown_.erase(key->detail);
        lastRelease_[key->detail] = key->time;
        return false;
    }
    const std::uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    const std::uint16_t pressed = key->state & relevant;
    const auto bound = [&](const std::shared_ptr<ShortcutAction>& action) {
        return action->shortcut.keyCode == key->detail && x11Modifiers(action->shortcut.modifierFlags) == pressed;
    };
    if (key->event != root_) {
        // Only a bound combination is taken from an open popup; other keys
        // stay its own. A recorder's keyboard grab sits on a normal window
        // and keeps every key.
        if (!std::any_of(actions_.begin(), actions_.end(), bound) || !isOurOpenPopup(key->event))
            return false;
    }
    // Auto-repeat of a key already down: a press alone where the server
    // tells repeats apart, else a release and a press at the same moment.
    const auto released = lastRelease_.find(key->detail);
    const bool repeatPair = released != lastRelease_.end() && released->second == key->time;
    if (!keysDown_.insert(key->detail).second || repeatPair)
        return true;
    watchKeysUp();
    for (const auto& action : actions_) {
        if (bound(action)) {
            std::weak_ptr<ShortcutAction> weak = action;
            // Queued: the handler may open a modal window.
            scheduler_.post([weak] {
                if (auto a = weak.lock(); a && a->handler)
                    a->handler(*a);
            });
        }
    }
    return true;
}

void X11ShortcutMonitor::watchKeysUp() {
    if (keymapRequest_ || keysDown_.empty())
        return;
    keymapRequest_ = xcb_query_keymap(connection_).sequence;
    xcb_flush(connection_);
    std::weak_ptr<bool> alive = alive_;
    scheduler_.after(kKeyUpPoll, [this, alive] {
        if (!alive.expired())
            checkKeysUp(kKeymapTries);
    });
}

void X11ShortcutMonitor::checkKeysUp(int triesLeft) {
    if (!keymapRequest_)
        return;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(connection_, *keymapRequest_, &reply, &error)) {
        std::weak_ptr<bool> alive = alive_;
        if (triesLeft > 0) {
            scheduler_.after(kKeyUpPoll, [this, alive, triesLeft] {
                if (!alive.expired())
                    checkKeysUp(triesLeft - 1);
            });
            return;
        }
        // No answer: a later press asks again.
        xcb_discard_reply(connection_, *keymapRequest_);
        keymapRequest_.reset();
        return;
    }
    keymapRequest_.reset();
    if (const auto* keymap = static_cast<const xcb_query_keymap_reply_t*>(reply)) {
        for (auto it = keysDown_.begin(); it != keysDown_.end();) {
            const std::uint8_t code = *it;
            if (keymap->keys[code / 8] & (1u << (code % 8)))
                ++it;
            else
                it = keysDown_.erase(it);
        }
    }
    std::free(reply);
    std::free(error);
    // Asked again while a key is held.
    watchKeysUp();
}

} // namespace zv
