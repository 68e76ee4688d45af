#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace zv {

// Keeps closing the lid from suspending the machine while held. The block is
// counted: every holder takes a share of its own, the block is asked for when
// the first share is taken and given back only when the last one goes, so a
// holder that takes over from another (a panel reload makes the new switch
// before the old one goes) never leaves a moment without it.
class LidSwitchBlocker {
public:
    using Completion = std::function<void(bool held, const QString& why)>;

    // One holder's share of the block: dropping it gives the share back.
    class Hold {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        friend class LidSwitchBlocker;
        Hold(std::weak_ptr<LidSwitchBlocker*> blocker, quint64 id) : blocker_(std::move(blocker)), id_(id) {}
        std::weak_ptr<LidSwitchBlocker*> blocker_;
        quint64 id_;
    };

    LidSwitchBlocker() = default;
    virtual ~LidSwitchBlocker();
    LidSwitchBlocker(const LidSwitchBlocker&) = delete;
    LidSwitchBlocker& operator=(const LidSwitchBlocker&) = delete;

    // Takes a share, asking for the block unless it is held or being asked
    // for (a block refused before is asked for again). The completion runs on
    // the main thread, never inside the call, with whether the block is held
    // and else why not; a share dropped before that drops its completion.
    std::unique_ptr<Hold> hold(Completion completion);
    bool isHeld() const { return held_; }
    // The shares out now.
    int holders() const { return static_cast<int>(shares_.size()); }

protected:
    // Asks for the block; the backend calls answer() later on the main thread.
    virtual void requestBlock() = 0;
    // Gives the block back at once, also one still being asked for.
    virtual void releaseBlock() = 0;
    // Runs `work` on the main thread later, never inside the call.
    virtual void post(std::function<void()> work) = 0;
    // The answer to the last requestBlock; ignored after a releaseBlock.
    void answer(bool held, const QString& why);

private:
    void drop(quint64 id);

    std::shared_ptr<LidSwitchBlocker*> self_ = std::make_shared<LidSwitchBlocker*>(this);
    std::map<quint64, Completion> shares_; // completions of those still waiting for the answer
    quint64 nextShare_ = 0;
    bool asking_ = false;
    bool held_ = false;
};

} // namespace zv
