#include "platform/foundation/TerminationSignals.h"
#include "tests/support/ForkedChild.h"

#include <QElapsedTimer>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

using namespace zv;

namespace {

// Each request to end reaches the event loop once, never the code the signal
// interrupted; once the catcher goes, the signals end the process again, and
// its watchdog is called off.
TEST(TerminationSignals, EachRequestReachesTheEventLoopAndTheDefaultsComeBack) {
    std::vector<int> heard;
    {
        TerminationSignals catcher([&](int signal) { heard.push_back(signal); });
        ASSERT_TRUE(catcher.problem().isEmpty()) << qPrintable(catcher.problem());
        TerminationSignals second;
        EXPECT_FALSE(second.problem().isEmpty()) << "two catchers at once";
        for (int signal : {SIGTERM, SIGHUP, SIGINT})
            ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(heard.empty()) << "handled inside the signal handler";
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 3; }, 3000));
        EXPECT_EQ(heard, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
    }
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGALRM}) {
        struct sigaction now {};
        ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

// The second signal of a logout used to end the process at once
// (SA_RESETHAND), while the quit still waited to keep the change it was
// saving. Every further request reaches the event loop like the first.
TEST(TerminationSignals, AFurtherRequestNeverCutsTheQuitShort) {
    const QString outcome = test::inForkedChild([] {
        int heard = 0;
        TerminationSignals catcher([&](int) { ++heard; });
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        if (!QTest::qWaitFor([&] { return heard == 3; }, 3000))
            return QStringLiteral("the event loop heard %1 of 3 requests").arg(heard);
        return QString();
    });
    EXPECT_TRUE(outcome.isEmpty()) << qPrintable(outcome);
}

// The request used to wait for the event loop for as long as the main thread
// was busy elsewhere: 95 s after SIGTERM the process still ran. Whatever the
// thread does, the process ends within the bound, and says why.
TEST(TerminationSignals, ABusyMainThreadStillEndsWithinTheBound) {
    QElapsedTimer clock;
    clock.start();
    const QString outcome = test::inForkedChild(
        [] {
            TerminationSignals catcher([](int) {});
            ::raise(SIGTERM);
            // Never back to the event loop.
            volatile unsigned long spins = 0;
            for (;;)
                spins = spins + 1;
            return QString();
        },
        30);
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("the child exited with %1").arg(128 + SIGTERM)))
        << qPrintable(outcome);
    EXPECT_GE(elapsed, TerminationSignals::kQuitBound.count() - 100) << "ended before the quit had its time";
    EXPECT_LT(elapsed, 5000);
}

} // namespace
