/*
 * A single stack of frames, one per begin(). Each frame holds an optional duration and timing, a
 * flag that turns actions off, and a TransactionGroup that counts that transaction's animations.
 * Setters change only the innermost frame and stop the program when none is open. Getters search
 * from the innermost frame outwards, so a nested transaction inherits values it does not set.
 * commit() pops the frame and tells its group, whose completion runs once after both the commit
 * and the last pending animation end, in either order.
 */
#include "platform/layers/Transaction.h"

#include "platform/foundation/Log.h"

#include <optional>
#include <vector>

namespace zv {
namespace {

struct Frame {
    std::optional<double> duration;
    std::optional<TimingFunction> timing;
    bool disableActions = false;
    std::shared_ptr<TransactionGroup> group;
};

std::vector<Frame>& frames() {
    static std::vector<Frame> stack;
    return stack;
}

Frame& innermost() {
    if (frames().empty())
        fatal(QStringLiteral("Layer transaction changed while none is open"));
    return frames().back();
}

} // namespace

void TransactionGroup::animationEnded() {
    // The count never goes below zero, even when more ends are reported than were counted.
    if (pending_ > 0)
        --pending_;
    finishIfDone();
}

void TransactionGroup::committed() {
    committed_ = true;
    finishIfDone();
}

void TransactionGroup::finishIfDone() {
    if (!committed_ || pending_ > 0 || !completion_)
        return;
    // Moved out and cleared before the call, so a re-entry into finishIfDone from inside the
    // completion cannot run it twice.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    completion();
}

void Transaction::begin() {
    Frame frame;
    // The group exists from the start so that animations begun before the
    // completion is set still count for it.
    frame.group = std::make_shared<TransactionGroup>();
    frames().push_back(std::move(frame));
}

void Transaction::commit() {
    if (frames().empty())
        fatal(QStringLiteral("Layer transaction committed while none is open"));
    // Moved out before the pop; the group lives on through any other shared_ptr to it, such as one
    // taken from currentGroup().
    Frame frame = std::move(frames().back());
    frames().pop_back();
    frame.group->committed();
}

void Transaction::setAnimationDuration(double seconds) {
    innermost().duration = seconds;
}

void Transaction::setAnimationTiming(const TimingFunction& timing) {
    innermost().timing = timing;
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
    innermost().group->setCompletion(std::move(completion));
}

void Transaction::setDisableActions(bool disable) {
    innermost().disableActions = disable;
}

double Transaction::animationDuration() {
    for (auto it = frames().rbegin(); it != frames().rend(); ++it)
        if (it->duration)
            return *it->duration;
    return 0.0;
}

TimingFunction Transaction::animationTiming() {
    for (auto it = frames().rbegin(); it != frames().rend(); ++it)
        if (it->timing)
            return *it->timing;
    return TimingFunction::linear();
}

// Outside any transaction nothing animates. A disabled flag in any open frame overrides durations:
// an outer duration of 0.3 with an inner disableActions gives false.
bool Transaction::animatesChanges() {
    if (frames().empty())
        return false;
    for (auto it = frames().rbegin(); it != frames().rend(); ++it)
        if (it->disableActions)
            return false;
    // With no duration set anywhere, this is 0, so changes show at once.
    return animationDuration() > 0;
}

std::shared_ptr<TransactionGroup> Transaction::currentGroup() {
    // Null when no transaction is open, so nothing is counted then.
    return frames().empty() ? nullptr : frames().back().group;
}

void Transaction::performWithoutAnimation(const std::function<void()>& changes) {
    begin();
    setDisableActions(true);
    changes();
    commit();
}

} // namespace zv
