#pragma once

#include "platform/desktop/Shortcut.h"

#include <functional>
#include <memory>

namespace zv {

class Scheduler;

// A binding: a shortcut and what to do when it is pressed. The handler answers
// whether it handled the key.
struct ShortcutAction {
    Shortcut shortcut;
    std::function<bool(const ShortcutAction&)> handler;
};

// Binds shortcuts for the whole desktop. Handlers run on the main thread,
// queued (never inside the key event), so they may open modal windows.
class GlobalShortcutMonitor {
public:
    enum class EventType { keyDown };

    virtual ~GlobalShortcutMonitor() = default;
    virtual void removeAllActions() = 0;
    // Binds the action; false (and nothing bound) when the combination cannot
    // be had, for example because another program holds it.
    virtual bool addAction(std::shared_ptr<ShortcutAction> action, EventType type = EventType::keyDown) = 0;
    // Unbinds one action (its key is released when no other action uses it).
    virtual void removeAction(const std::shared_ptr<ShortcutAction>& action) = 0;
    // Whether another program holds the combination now. Our own bindings do not count.
    virtual bool isTakenByAnotherProgram(const Shortcut& shortcut) = 0;
    virtual std::size_t actionCount() const = 0;

    // The X11 monitor on the application's display connection, or a monitor
    // that binds nothing (and says so in the log) where there is no X11.
    static std::unique_ptr<GlobalShortcutMonitor> createForPlatform(Scheduler& scheduler);
};

} // namespace zv
