#include "platform/foundation/QtScheduler.h"
#include "platform/foundation/VirtualScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using zv::VirtualScheduler;

TEST(VirtualScheduler, RunsTimersInDueOrderAndPostedTasksFirst) {
    VirtualScheduler s;
    std::vector<QString> order;
    s.after(200ms, [&] { order.push_back("b@200"); });
    s.after(100ms, [&] {
        order.push_back("a@100");
        s.post([&] { order.push_back("posted-by-a"); });
        s.after(0ms, [&] { order.push_back("zero-after-a"); });
    });
    s.post([&] { order.push_back("posted"); });
    s.advance(99ms);
    EXPECT_EQ(order, std::vector<QString>{"posted"});
    s.advance(1ms);
    EXPECT_EQ(order, (std::vector<QString>{"posted", "a@100", "posted-by-a", "zero-after-a"}));
    s.advance(500ms);
    EXPECT_EQ(order.back(), "b@200");
    EXPECT_EQ(s.monotonic(), 600ms);
}

TEST(VirtualScheduler, RepeatingTimerAndCancelFromInsideItsTask) {
    VirtualScheduler s;
    int fired = 0;
    zv::TimerId id = 0;
    id = s.every(100ms, [&] {
        if (++fired == 3)
            s.cancel(id);
    });
    s.advance(1000ms);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(s.isArmed(id));
}

TEST(VirtualScheduler, WallClockTimerNeverFiresEarlyAndSurvivesSuspend) {
    VirtualScheduler s;
    const QDateTime target = s.now().addSecs(3600);
    QDateTime firedAt;
    s.at(target, [&] { firedAt = s.now(); });
    s.advance(10min);
    EXPECT_FALSE(firedAt.isValid());
    // The machine sleeps through the date: the timer fires on the first step after waking.
    s.jumpWallClock(2h);
    s.advance(1ms);
    ASSERT_TRUE(firedAt.isValid());
    EXPECT_GE(firedAt, target);
}

TEST(VirtualScheduler, PostFromOtherThreadsRunsOnTheAdvancingThread) {
    VirtualScheduler s;
    std::atomic<int> posted{0};
    std::vector<std::thread::id> ranOn;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j) {
                s.post([&] { ranOn.push_back(std::this_thread::get_id()); });
                ++posted;
            }
        });
    for (auto& t : threads)
        t.join();
    s.runPending();
    ASSERT_EQ(ranOn.size(), 400u);
    for (auto id : ranOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(QtScheduler, AfterAndAtRunOnTheEventLoopNotEarly) {
    zv::QtScheduler s;
    QElapsedTimer elapsed;
    elapsed.start();
    bool afterRan = false, atRan = false;
    const QDateTime target = s.clock().now().addMSecs(30);
    s.after(20ms, [&] { afterRan = true; });
    s.at(target, [&] {
        atRan = true;
        EXPECT_GE(s.clock().now(), target);
    });
    while ((!afterRan || !atRan) && elapsed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(afterRan);
    EXPECT_TRUE(atRan);
    EXPECT_GE(elapsed.elapsed(), 20);
}

TEST(QtScheduler, CancelledTimerNeverRuns) {
    zv::QtScheduler s;
    bool ran = false, later = false;
    auto id = s.after(5ms, [&] { ran = true; });
    s.cancel(id);
    s.after(30ms, [&] { later = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    while (!later && elapsed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(s.isArmed(id));
}
