#include "Zel_Varnis/core/helper/XPCManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/ipc/SocketPump.h"

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace zv;
using zv::test::pumpUntil;

namespace {

// The real service, started by the client on a socket pair, over a
// temporary simulated system.
class XPCServiceTest : public ::testing::Test {
protected:
    XPCServiceTest() { qputenv("ZELVARNIS_SYSTEM_ROOT", root.path().toUtf8()); }
    ~XPCServiceTest() override { qunsetenv("ZELVARNIS_SYSTEM_ROOT"); }

    std::optional<bool> ask(XPCManager& manager, const char* which) {
        std::optional<bool> answer;
        auto proxy = manager.proxy();
        if (!proxy)
            return std::nullopt;
        auto reply = [&](bool value) { answer = value; };
        if (QLatin1String(which) == QLatin1String("trueTone"))
            proxy->getTrueToneEnabledWithReply(reply);
        else
            proxy->getNightShiftEnabledWithReply(reply);
        pumpUntil(
            env.scheduler(), [&] { return answer.has_value(); }, 30'000);
        return answer;
    }

    QTemporaryDir root;
    test::TestEnvironment env;
};

TEST_F(XPCServiceTest, ServiceAnswersAndIsStartedAgainAfterItDied) {
    // A simulated display that has True Tone, so that it can be turned on.
    ASSERT_TRUE(plist::writeFile(QDir(root.path()).filePath(QStringLiteral("displaycolour.plist")),
                                 QVariantMap{{QStringLiteral("TrueToneAvailable"), true}}));
    XPCManager manager(env.env());
    manager.proxy()->setTrueToneEnabled(true);
    EXPECT_EQ(ask(manager, "trueTone"), std::optional<bool>(true));
    const qint64 first = manager.serviceProcessId();
    ASSERT_GT(first, 0);
    EXPECT_EQ(ask(manager, "nightShift"), std::optional<bool>(false));
    EXPECT_EQ(manager.serviceProcessId(), first) << "later uses reuse the connection";

    ::kill(static_cast<pid_t>(first), SIGKILL);
    QPointer<ipc::Connection> connection = manager.nightShiftXPCConnection();
    ASSERT_TRUE(pumpUntil(
        env.scheduler(), [&] { return !connection || !connection->isValid(); }, 30'000));
    EXPECT_EQ(ask(manager, "trueTone"), std::optional<bool>(true)) << "the state outlives the service";
    EXPECT_NE(manager.serviceProcessId(), first);
}

TEST_F(XPCServiceTest, AMessageThroughTheProxyOfADeadServiceGetsNoReply) {
    XPCManager manager(env.env());
    auto proxy = manager.proxy();
    ASSERT_TRUE(proxy);
    QPointer<ipc::Connection> connection = manager.nightShiftXPCConnection();
    ::kill(static_cast<pid_t>(manager.serviceProcessId()), SIGKILL);
    ASSERT_TRUE(pumpUntil(
        env.scheduler(), [&] { return !connection || !connection->isValid(); }, 30'000));
    int replies = 0;
    proxy->getTrueToneEnabledWithReply([&](bool) { ++replies; });
    zv::test::pumpBriefly(env.scheduler());
    EXPECT_EQ(replies, 0);
}

} // namespace
