#include "Zel_Varnis/core/helper/XPCManager.h"
#include "platform/foundation/Bundle.h"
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
    XPCServiceTest() {
        qputenv("ZELVARNIS_SYSTEM_ROOT", root.path().toUtf8());
        // A simulated display that has True Tone, so that it can be turned on.
        EXPECT_TRUE(plist::writeFile(QDir(root.path()).filePath(QStringLiteral("displaycolour.plist")),
                                     QVariantMap{{QStringLiteral("TrueToneAvailable"), true}}));
    }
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

TEST_F(XPCServiceTest, AProxyKeptAcrossTheEndOfItsServiceReachesTheNextOne) {
    XPCManager manager(env.env());
    auto proxy = manager.proxy();
    ASSERT_TRUE(proxy);
    const qint64 first = manager.serviceProcessId();
    QPointer<ipc::Connection> connection = manager.nightShiftXPCConnection();
    ::kill(static_cast<pid_t>(first), SIGKILL);
    ASSERT_TRUE(pumpUntil(
        env.scheduler(), [&] { return !connection || !connection->isValid(); }, 30'000));
    EXPECT_FALSE(manager.isRunning());
    std::optional<bool> answer;
    proxy->getTrueToneEnabledWithReply([&](bool value) { answer = value; });
    ASSERT_TRUE(pumpUntil(
        env.scheduler(), [&] { return answer.has_value(); }, 30'000));
    EXPECT_NE(manager.serviceProcessId(), first);
}

TEST_F(XPCServiceTest, AChangeSentJustBeforeTheEndIsStillApplied) {
    for (const bool value : {true, false, true}) {
        {
            XPCManager manager(env.env());
            manager.proxy()->setTrueToneEnabled(value);
        } // the application quits at once
        XPCManager next(env.env());
        EXPECT_EQ(ask(next, "trueTone"), std::optional<bool>(value));
    }
}

TEST_F(XPCServiceTest, AServiceThatCannotStartGivesNoProxyAndNoReply) {
    Bundle elsewhere(env.tempPath(QStringLiteral("bundle")));
    env.env().bundle = &elsewhere;
    XPCManager manager(env.env());
    EXPECT_FALSE(manager.proxy());
    EXPECT_FALSE(manager.isRunning());
    env.env().bundle = &env.bundle();
}

// The service runs while it is used: the idle time counts from the last call,
// on the manager's (here virtual) clock.
TEST_F(XPCServiceTest, TheServiceIsLetGoAfterTheIdleTimeAndTheNextCallStartsItAgain) {
    using namespace std::chrono_literals;
    XPCManager manager(env.env());
    ASSERT_EQ(manager.idleTimeout(), XPCManager::kIdleTimeout);
    auto kept = manager.proxy(XPCManager::Start::ifRunning);
    EXPECT_FALSE(kept) << "asking whether it runs starts nothing";
    EXPECT_FALSE(manager.isRunning());

    kept = manager.proxy();
    kept->setTrueToneEnabled(true);
    EXPECT_EQ(ask(manager, "trueTone"), std::optional<bool>(true));
    const qint64 first = manager.serviceProcessId();
    env.advance(29s);
    EXPECT_EQ(ask(manager, "nightShift"), std::optional<bool>(false)) << "a call moves the idle time on";
    env.advance(29s);
    EXPECT_EQ(manager.serviceProcessId(), first);
    EXPECT_TRUE(manager.proxy(XPCManager::Start::ifRunning));

    env.advance(1s);
    EXPECT_FALSE(manager.isRunning());
    EXPECT_FALSE(manager.proxy(XPCManager::Start::ifRunning));
    ASSERT_TRUE(pumpUntil(
        env.scheduler(), [&] { return ::kill(static_cast<pid_t>(first), 0) != 0; }, 30'000))
        << "the service quits once it has read everything";

    // A proxy taken before the end reaches a new service, and nothing of the
    // state the old one was told is lost.
    std::optional<bool> answer;
    kept->getTrueToneEnabledWithReply([&](bool value) { answer = value; });
    EXPECT_TRUE(manager.isRunning());
    ASSERT_TRUE(pumpUntil(
        env.scheduler(), [&] { return answer.has_value(); }, 30'000));
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_NE(manager.serviceProcessId(), first);
}

TEST_F(XPCServiceTest, ACallMadeAsTheServiceIsLetGoGoesToTheNextService) {
    using namespace std::chrono_literals;
    XPCManager manager(env.env(), 5s);
    auto kept = manager.proxy();
    EXPECT_EQ(ask(manager, "trueTone"), std::optional<bool>(false));
    const qint64 first = manager.serviceProcessId();
    // The end and the next calls come in one turn of the main thread, before
    // the old service has even seen its end.
    std::optional<bool> answer;
    bool stillRunning = true;
    env.scheduler().after(5s, [&] {
        stillRunning = manager.isRunning();
        kept->setTrueToneEnabled(true);
        kept->getTrueToneEnabledWithReply([&](bool value) { answer = value; });
    });
    env.advance(5s);
    EXPECT_FALSE(stillRunning) << "the calls came after the end";
    ASSERT_TRUE(pumpUntil(
        env.scheduler(), [&] { return answer.has_value(); }, 30'000));
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_NE(manager.serviceProcessId(), first);
    EXPECT_TRUE(pumpUntil(
        env.scheduler(), [&] { return ::kill(static_cast<pid_t>(first), 0) != 0; }, 30'000));
}

} // namespace
