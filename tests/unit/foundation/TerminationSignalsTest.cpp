#include "platform/foundation/TerminationSignals.h"
#include "tests/support/ForkedChild.h"

#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

using namespace zv;

namespace {

// Each request to end reaches the event loop once, never the code the signal
// interrupted; once the catcher goes, the signals end the process again.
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 3; }, 5000));
        EXPECT_EQ(heard, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
    }
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction now {};
        ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

// A quit that hangs can still be ended: the second SIGTERM does what it
// would without the catcher.
TEST(TerminationSignals, ASecondRequestEndsTheProcessAtOnce) {
    const QString outcome = test::inForkedChild([] {
        TerminationSignals catcher;
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        return QStringLiteral("lived through two SIGTERMs");
    });
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("the child died of signal %1").arg(SIGTERM))) << qPrintable(outcome);
}

} // namespace
