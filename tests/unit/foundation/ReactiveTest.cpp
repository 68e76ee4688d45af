#include "platform/foundation/VirtualScheduler.h"
#include "platform/reactive/Operators.h"
#include "platform/reactive/Published.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using namespace zv;

TEST(Debounce, BurstDeliversLastValueOnceAfterTheQuietInterval) {
    VirtualScheduler s;
    auto subject = Subject<int>::create();
    std::vector<std::pair<int, std::chrono::milliseconds>> got;
    auto token = rx::debounce<int>(subject, s, 300ms)->subscribe([&](const int& v) { got.push_back({v, s.monotonic()}); });
    subject->send(1);
    s.advance(100ms);
    subject->send(2);
    s.advance(100ms);
    subject->send(3);
    s.advance(299ms);
    EXPECT_TRUE(got.empty());
    s.advance(1ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 3);
    EXPECT_EQ(got[0].second, 500ms);
    // A later send after the quiet period starts a new burst.
    subject->send(4);
    s.advance(1s);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].first, 4);
}

TEST(Debounce, CancellingDropsAPendingDelivery) {
    VirtualScheduler s;
    auto subject = Subject<int>::create();
    int calls = 0;
    auto token = rx::debounce<int>(subject, s, 300ms)->subscribe([&](const int&) { ++calls; });
    subject->send(1);
    s.advance(100ms);
    token.cancel();
    s.advance(1s);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(s.armedTimerCount(), 0u);
}

TEST(Debounce, SendsFromOtherThreadsAreDeliveredOnTheMainQueue) {
    VirtualScheduler s;
    auto subject = Subject<int>::create();
    std::vector<std::thread::id> deliveredOn;
    auto token = rx::debounce<int>(subject, s, 300ms)->subscribe([&](const int&) {
        deliveredOn.push_back(std::this_thread::get_id());
    });
    std::thread t([&] {
        for (int i = 0; i < 50; ++i)
            subject->send(i);
    });
    t.join();
    s.advance(300ms);
    ASSERT_EQ(deliveredOn.size(), 1u);
    EXPECT_EQ(deliveredOn[0], std::this_thread::get_id());
}

TEST(Operators, MapRemoveDuplicatesCombineLatestAndPublished) {
    Published<int> a{1};
    auto b = Subject<QString>::create();
    std::vector<QString> got;
    auto token = rx::combineLatest<QString, QString>(
                     rx::removeDuplicates<QString>(rx::map(a.publisher(), [](const int& v) { return QString::number(v); })),
                     b)
                     ->subscribe([&](const std::pair<QString, QString>& p) { got.push_back(p.first + p.second); });
    EXPECT_TRUE(got.empty()); // b has not sent yet
    b->send("x");
    a.set(1); // duplicate, swallowed
    a.set(2);
    b->send("y");
    EXPECT_EQ(got, (std::vector<QString>{"1x", "2x", "2y"}));
}
