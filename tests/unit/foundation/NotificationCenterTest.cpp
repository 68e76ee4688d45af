/*
 * Tests NotificationCenter. post calls, at once and on the posting thread, every observer
 * registered under that name, in the order they were added. An observer given a QObject owner
 * stops hearing posts once the owner is deleted, even when an earlier observer deletes it during
 * the same post. cancel on the token returned by addObserver removes the observer.
 */
#include "platform/foundation/NotificationCenter.h"

#include <QObject>
#include <gtest/gtest.h>
#include <thread>

using namespace zv;

TEST(NotificationCenter, DeliversByNameInOrderAndDropsObserversWhoseOwnerIsGone) {
    NotificationCenter center;
    QStringList heard;
    auto* owner = new QObject;
    auto a = center.addObserver("SwitchItemChanged", owner, [&](const Notification&) { heard << "owned"; });
    auto b = center.addObserver("SwitchItemChanged", [&](const Notification& n) { heard << n.userInfo.value("k").toString(); });
    auto c = center.addObserver("Other", [&](const Notification&) { heard << "other"; });
    center.post("SwitchItemChanged", {{"k", "free"}});
    // The order is the order of registration, and the "Other" observer hears nothing.
    EXPECT_EQ(heard, (QStringList{"owned", "free"}));
    delete owner;
    heard.clear();
    center.post("SwitchItemChanged", {{"k", "free"}});
    EXPECT_EQ(heard, QStringList{"free"});
    b.cancel();
    heard.clear();
    // The owner of a is gone and b is cancelled, so no observer remains for this name.
    center.post("SwitchItemChanged");
    EXPECT_TRUE(heard.isEmpty());
}

TEST(NotificationCenter, DeliversOnThePostingThread) {
    NotificationCenter center;
    std::thread::id deliveredOn;
    auto token = center.addObserver("x", [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread t([&] {
        poster = std::this_thread::get_id();
        center.post("x");
    });
    t.join();
    // Delivery happens inside post on the calling thread, so no event loop is needed to receive
    // it.
    EXPECT_EQ(deliveredOn, poster);
}

TEST(NotificationCenter, AnObserverMayReleaseAnotherDuringAPost) {
    NotificationCenter center;
    auto* second = new QObject;
    int secondCalls = 0;
    auto first = center.addObserver("x", [&](const Notification&) {
        // first runs before other and deletes other's owner, so other must not be called during
        // this same post.
        delete second;
        second = nullptr;
    });
    auto other = center.addObserver("x", second, [&](const Notification&) { ++secondCalls; });
    center.post("x");
    EXPECT_EQ(secondCalls, 0);
}
