#pragma once

#include "platform/desktop/GlobalShortcutMonitor.h"

#include <algorithm>
#include <vector>

namespace zv::test {

// Binds in memory; press() plays a key press as the real monitor delivers it.
class FakeShortcutMonitor final : public GlobalShortcutMonitor {
public:
    void removeAllActions() override {
        actions.clear();
        ++removeAllCount;
    }
    bool addAction(std::shared_ptr<ShortcutAction> action, EventType) override {
        if (taken.end() != std::find(taken.begin(), taken.end(), action->shortcut))
            return false;
        actions.push_back(std::move(action));
        return true;
    }
    void removeAction(const std::shared_ptr<ShortcutAction>& action) override {
        actions.erase(std::remove(actions.begin(), actions.end(), action), actions.end());
    }
    bool isTakenByAnotherProgram(const Shortcut& shortcut) override {
        return taken.end() != std::find(taken.begin(), taken.end(), shortcut);
    }
    std::size_t actionCount() const override { return actions.size(); }

    // Runs the handlers bound to the shortcut; answers whether any handled it.
    bool press(const Shortcut& shortcut) {
        bool handled = false;
        auto bound = actions; // a handler may rebind
        for (const auto& action : bound)
            if (action->shortcut == shortcut && action->handler)
                handled = action->handler(*action) || handled;
        return handled;
    }

    std::vector<std::shared_ptr<ShortcutAction>> actions;
    std::vector<Shortcut> taken;
    int removeAllCount = 0;
};

} // namespace zv::test
