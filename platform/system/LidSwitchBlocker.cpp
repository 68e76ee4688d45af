/*
 * Counts holders of one lid-switch block and drives a backend through requestBlock, releaseBlock
 * and post. Each Hold reaches the blocker only through a weak pointer to self_, so a Hold that
 * outlives the blocker does nothing. answer delivers the backend's reply to every share still
 * waiting, and dropping the last share releases the block.
 */
#include "platform/system/LidSwitchBlocker.h"

namespace zv {

LidSwitchBlocker::~LidSwitchBlocker() {
    // Shares still out find no blocker and give nothing back.
    self_.reset();
}

std::unique_ptr<LidSwitchBlocker::Hold> LidSwitchBlocker::hold(Completion completion) {
    const quint64 id = ++nextShare_;
    std::weak_ptr<LidSwitchBlocker*> self = self_;
    if (held_) {
        // When the block is already held, no completion is stored; the posted task reports only if
        // the share still exists when it runs.
        shares_[id] = nullptr;
        post([self, id, completion] {
            auto blocker = self.lock();
            if (blocker && (*blocker)->shares_.count(id) && completion)
                completion((*blocker)->held_, QString());
        });
    } else {
        shares_[id] = std::move(completion);
        if (!asking_) {
            asking_ = true;
            requestBlock();
        }
    }
    return std::unique_ptr<Hold>(new Hold(self, id));
}

void LidSwitchBlocker::answer(bool held, const QString& why) {
    if (!asking_)
        return;
    asking_ = false;
    held_ = held;
    std::map<quint64, Completion> waiting;
    // Completions are moved out first, so a completion that takes or drops shares cannot disturb
    // this loop.
    for (auto& [id, completion] : shares_)
        if (completion)
            waiting[id] = std::exchange(completion, nullptr);
    std::weak_ptr<LidSwitchBlocker*> self = self_;
    for (auto& [id, completion] : waiting) {
        // A completion may drop other shares, or the blocker itself.
        auto blocker = self.lock();
        if (!blocker || !(*blocker)->shares_.count(id))
            continue;
        completion(held, why);
    }
}

void LidSwitchBlocker::drop(quint64 id) {
    if (!shares_.erase(id) || !shares_.empty())
        return;
    if (held_ || asking_)
        releaseBlock();
    held_ = false;
    asking_ = false;
}

LidSwitchBlocker::Hold::~Hold() {
    if (auto blocker = blocker_.lock())
        (*blocker)->drop(id_);
}

} // namespace zv
