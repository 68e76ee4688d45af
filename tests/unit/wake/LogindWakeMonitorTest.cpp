// The wake monitor against a fake logind on a private bus.

#include "platform/system/linux/LogindWakeMonitor.h"
#include "tests/support/PrivateBus.h"

#include <QDBusMessage>
#include <gtest/gtest.h>

using namespace zv;

namespace {

struct LogindWake : ::testing::Test {
    test::PrivateBus bus;
    QDBusConnection logind{QString()};
    QDBusConnection client{QString()};

    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        logind = bus.connect(QStringLiteral("zv-fake-logind"));
        ASSERT_TRUE(logind.registerService(QString::fromLatin1(LogindWakeMonitor::kService)));
        client = bus.connect(QStringLiteral("zv-wake-client"));
    }

    static void emitPrepareForSleep(QDBusConnection& from, bool start) {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                 QStringLiteral("org.freedesktop.login1.Manager"),
                                                 QStringLiteral("PrepareForSleep"));
        signal << start;
        ASSERT_TRUE(from.send(signal));
    }
};

TEST_F(LogindWake, OnlyTheEndOfASleepFromLogindIsAWake) {
    LogindWakeMonitor monitor(client);
    ASSERT_TRUE(monitor.isListening());
    int wakes = 0;
    auto token = monitor.observeWake([&] { ++wakes; });

    emitPrepareForSleep(logind, true);
    emitPrepareForSleep(logind, false);
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return wakes == 1; }));

    // Another peer sending the same signal is not logind.
    QDBusConnection stranger = bus.connect(QStringLiteral("zv-stranger"));
    emitPrepareForSleep(stranger, false);
    // A marker from logind after it: once it arrived, the stranger's would have too.
    emitPrepareForSleep(logind, false);
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return wakes >= 2; }));
    test::PrivateBus::waitUntil([] { return false; }, 200);
    EXPECT_EQ(wakes, 2);

    token.cancel();
    emitPrepareForSleep(logind, false);
    test::PrivateBus::waitUntil([] { return false; }, 200);
    EXPECT_EQ(wakes, 2);
}

TEST_F(LogindWake, ObserversRemovedByAnEarlierHandlerAreNotCalled) {
    LogindWakeMonitor monitor(client);
    int second = 0;
    Cancellable secondToken;
    auto first = monitor.observeWake([&] { secondToken.cancel(); });
    secondToken = monitor.observeWake([&] { ++second; });
    int marker = 0;
    auto third = monitor.observeWake([&] { ++marker; });
    emitPrepareForSleep(logind, false);
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return marker == 1; }));
    EXPECT_EQ(second, 0);
}

TEST(LogindWakeWithoutBus, ReportsThatItIsNotListening) {
    LogindWakeMonitor monitor(QDBusConnection(QStringLiteral("zv-no-such-connection")));
    EXPECT_FALSE(monitor.isListening());
    auto token = monitor.observeWake([] {});
}

} // namespace
