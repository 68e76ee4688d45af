#pragma once

#include "platform/layers/TimingFunction.h"

#include <functional>
#include <memory>

namespace zv {

// The animations begun in one transaction; its completion runs once, after
// every one of them has ended or been replaced, and never before the commit.
class TransactionGroup {
public:
    void setCompletion(std::function<void()> completion) { completion_ = std::move(completion); }
    void animationBegan() { ++pending_; }
    void animationEnded();
    void committed();

private:
    void finishIfDone();
    int pending_ = 0;
    bool committed_ = false;
    std::function<void()> completion_;
};

// Groups layer changes: inside a transaction with a duration above zero, every
// change of an animatable layer property animates from the value on screen to
// the new one. Transactions nest; a nested one takes its duration and timing
// from the enclosing one unless it sets its own. Main thread only.
class Transaction {
public:
    static void begin();
    static void commit();
    static void setAnimationDuration(double seconds);
    static void setAnimationTiming(const TimingFunction& timing);
    // Replaces the completion of the innermost transaction.
    static void setCompletionBlock(std::function<void()> completion);
    static void setDisableActions(bool disable);

    // Whether a change made now animates, and how.
    static bool animatesChanges();
    static double animationDuration();
    static TimingFunction animationTiming();
    // The group that animations begun now join; nothing outside a transaction.
    static std::shared_ptr<TransactionGroup> currentGroup();

    // Runs the changes in a transaction that animates nothing.
    static void performWithoutAnimation(const std::function<void()>& changes);
};

} // namespace zv
