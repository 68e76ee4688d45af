// The lid switch block against a fake logind on a private bus: the inhibitor
// is one end of a pipe whose other end the fake keeps, so the test sees when
// the application lets go of it.

#include "platform/system/linux/LogindLidSwitchBlocker.h"
#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

using namespace zv;

namespace {

class FakeLogindManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogindManager() override {
        for (int fd : keptEnds)
            ::close(fd);
    }
    QStringList requests; // "what who why mode"
    QList<int> keptEnds;
    bool refuse = false;

    // Whether anybody still holds the newest inhibitor: the write end kept
    // here reports an error once every copy of the read end is closed.
    bool stillHeld() const {
        pollfd poll{keptEnds.last(), POLLIN, 0};
        return ::poll(&poll, 1, 0) == 0;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
        requests << QStringList{what, who, why, mode}.join(QLatin1Char(' '));
        if (refuse) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("Access denied"));
            return {};
        }
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        keptEnds << ends[1];
        QDBusUnixFileDescriptor handedOut(ends[0]); // a duplicate goes out
        ::close(ends[0]);
        return handedOut;
    }
};

struct LogindLidSwitch : ::testing::Test {
    test::PrivateBus bus;
    FakeLogindManager manager;

    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        QDBusConnection logind = bus.connect(QStringLiteral("zv-fake-logind"));
        ASSERT_TRUE(logind.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                          QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    }
};

} // namespace

TEST_F(LogindLidSwitch, HoldsABlockOnTheLidSwitchUntilTheLastShareGoes) {
    LogindLidSwitchBlocker blocker(bus.connect(QStringLiteral("zv-lid-client")));
    std::optional<bool> held;
    auto first = blocker.hold([&](bool answer, const QString&) { held = answer; });
    EXPECT_FALSE(held) << "never inside the call";
    // A second holder while the first is still being answered shares the same request.
    std::optional<bool> second;
    auto another = blocker.hold([&](bool answer, const QString&) { second = answer; });
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return held.has_value() && second.has_value(); }));
    EXPECT_TRUE(*held);
    EXPECT_TRUE(*second);
    EXPECT_TRUE(blocker.isHeld());
    EXPECT_EQ(blocker.holders(), 2);
    EXPECT_EQ(manager.requests, QStringList{"handle-lid-switch ZelVarnis Keep Awake with the lid closed block"});
    EXPECT_TRUE(manager.stillHeld());

    // The one that held first goes; the block stays for the other.
    first.reset();
    EXPECT_TRUE(blocker.isHeld());
    test::PrivateBus::waitUntil([] { return false; }, 200);
    EXPECT_TRUE(manager.stillHeld());
    another.reset();
    EXPECT_FALSE(blocker.isHeld());
    EXPECT_TRUE(test::PrivateBus::waitUntil([&] { return !manager.stillHeld(); }))
        << "logind sees the descriptor closed";

    manager.refuse = true;
    QString why;
    held.reset();
    auto refused = blocker.hold([&](bool answer, const QString& reason) {
        held = answer;
        why = reason;
    });
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return held.has_value(); }));
    EXPECT_FALSE(*held);
    EXPECT_EQ(why, "Access denied");
    EXPECT_EQ(manager.requests.size(), 2);
}

TEST(LogindLidSwitchWithoutLogind, SaysWhyItHoldsNothing) {
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not available";
    LogindLidSwitchBlocker blocker(bus.connect(QStringLiteral("zv-lid-alone")));
    std::optional<QString> why;
    auto share = blocker.hold([&](bool held, const QString& reason) { why = held ? QString() : reason; });
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return why.has_value(); }));
    EXPECT_FALSE(why->isEmpty());
    EXPECT_FALSE(blocker.isHeld());
}

#include "LogindLidSwitchBlockerTest.moc"
