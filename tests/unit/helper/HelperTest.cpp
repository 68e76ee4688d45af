/*
 * Drives a Helper over real socket pairs. Fixture lambdas replace the code-signing and
 * administrator checks, a ManualProcessRunner stands in for pmset, and the tests advance the
 * environment's scheduler and clock by hand. Each connect offers one end of a pair to the helper
 * and wraps the other in a Client, whose proxy sends requests and whose RecordingApp collects the
 * output the helper streams back. Tests call a proxy method, finish the runner's started processes
 * in order, and pump the scheduler until the reply arrives. The cases cover command chains,
 * model-dependent settings, authorization, connection limits, rate-limited refusal logging,
 * off-thread checks with a time limit, and quitting after the last connection.
 */
#include "privileged-helper/Helper.h"
#include "platform/foundation/Log.h"
#include "platform/ipc/HelperProtocol.h"
#include "platform/security/CodesignCheckError.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/helper/ManualProcessRunner.h"
#include "tests/unit/ipc/SocketPump.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace zv;
using namespace std::chrono_literals;
using zv::test::pumpBriefly;
using zv::test::pumpUntil;

namespace {

// Keeps every stdout and stderr text the helper sends to this client, in arrival order, so the
// output tests can compare them.
class RecordingApp final : public AppProtocol {
public:
    void logWithStdOut(const QString& text) override { out.push_back(text); }
    void logWithStdErr(const QString& text) override { err.push_back(text); }
    std::vector<QString> out;
    std::vector<QString> err;
};

// connection is deleted by disconnect or by the fixture's destructor. errors counts the proxy's
// error callbacks, so a refused client shows exactly one after its first call.
struct Client {
    ipc::Connection* connection = nullptr;
    std::unique_ptr<HelperProtocolProxy> proxy;
    RecordingApp app;
    int errors = 0;
};

// Same passes the code-signing check, Other fails it, and Broken makes it throw.
enum class Signature { Same, Other, Broken };

// A socket pair whose peer credentials name the user. The kernel records the
// effective uid of the thread that makes the pair, so a thread of its own
// takes on the uid (a thread's own, not the process's: the raw system call)
// and ends. Root only.
std::pair<int, int> socketPairAs(uid_t uid) {
    std::pair<int, int> pair{-1, -1};
    std::thread([&pair, uid] {
        // The -1 arguments keep the real and saved uids and change only the effective one. If the
        // call fails, as it does without root, pair stays {-1, -1}.
        if (::syscall(SYS_setresuid, -1, uid, -1) == 0)
            pair = zv::test::socketPair();
    }).join();
    return pair;
}

class HelperTest : public ::testing::Test {
protected:
    HelperTest() {
        // The runner replaces real process launching. pmset resolves to /sim/pmset, which the
        // tests expect as each started program.
        env.env().processes = &runner;
        env.tools().setOverride(QStringLiteral("/usr/bin/pmset"), QStringLiteral("/sim/pmset"));
    }
    ~HelperTest() override {
        // The helper is destroyed first, while the client ends it talks to still exist. disconnect
        // leaves nullptr, which delete ignores.
        helper.reset();
        for (auto& client : clients)
            delete client->connection;
    }

    void makeHelper(QVariantMap info = {{"CFBundleShortVersionString", "1.29"}}) {
        Helper::Checks checks;
        // Both lambdas read the fixture fields on each call. A test that changes signature or
        // administrator therefore affects every later check, not just a newly made helper.
        checks.checkCodeSigning = [this](const ipc::PeerCredentials&, const std::atomic<bool>&) {
            if (signature == Signature::Broken)
                throw CodesignCheckError(QStringLiteral("The signature does not verify"));
            return signature == Signature::Same;
        };
        checks.isAdministrator = [this](qint64) { return administrator; };
        // Runs after the defaults are set, so a test can replace any of them.
        if (adjustChecks)
            adjustChecks(checks);
        helper = std::make_unique<Helper>(env.env(), info, checks);
        helper->setQuitHandler([this] { ++quits; });
    }

    // A client on one end of a socket pair, offered to the helper on the
    // other; as the given user when there is one (see socketPairAs).
    Client& connect(std::optional<uid_t> uid = std::nullopt) {
        auto [a, b] = uid ? socketPairAs(*uid) : zv::test::socketPair();
        // An accepted served end is left to the helper. A refused one is invalidated, which makes
        // the client's calls fail, and is deleted once the event loop runs again.
        auto* served =
            new ipc::Connection(a, HelperProtocol::interface(), AppProtocol::interface(), {}, env.scheduler());
        if (!helper->shouldAcceptNewConnection(served)) {
            served->invalidate();
            served->deleteLater();
        }
        auto client = std::make_unique<Client>();
        client->connection =
            new ipc::Connection(b, AppProtocol::interface(), HelperProtocol::interface(), {}, env.scheduler());
        // The exported handler routes the helper's logWithStdOut and logWithStdErr calls into this
        // client's RecordingApp.
        client->connection->setExportedHandler(AppProtocol::handler(client->app));
        // The Client lives on the heap, so raw stays valid for the error callback after the
        // unique_ptr moves into clients.
        Client* raw = client.get();
        client->proxy =
            std::make_unique<HelperProtocolProxy>(client->connection, [raw](const QString&) { ++raw->errors; });
        clients.push_back(std::move(client));
        return *raw;
    }

    void disconnect(Client& client) {
        // Deleting the app end closes its socket. The helper notices this as the scheduler is
        // pumped.
        delete client.connection;
        client.connection = nullptr;
    }

    // Ends the started commands in order with the given statuses, as they come.
    void finishInTurn(const std::vector<int>& statuses) {
        // Each step starts only after the previous one finishes, so step i must be awaited before
        // it can be finished. A failing status ends a chain, so the list holds only the steps
        // expected to start.
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return runner.started.size() > i; })) << "step " << i;
            runner.finish(i, statuses[i]);
        }
    }

    test::TestEnvironment env;
    test::ManualProcessRunner runner;
    std::unique_ptr<Helper> helper;
    std::vector<std::unique_ptr<Client>> clients;
    Signature signature = Signature::Same;
    bool administrator = true;
    int quits = 0;
    std::function<void(Helper::Checks&)> adjustChecks;
};

TEST_F(HelperTest, LidChainsStopAtTheFirstFailure) {
    struct Case {
        const char* name;
        bool disable;
        int osMajor;
        std::vector<int> statuses;
        int reply;
        std::vector<QStringList> steps;
    };
    // Disabling sets sleep 0, hibernatemode 0 and disablesleep 1. Enabling sets sleep 1 and
    // disablesleep 0, with hibernatemode 25 on 10.x or 3 from 11 on. The reply is the first
    // non-zero status, and no step after it starts: in "second fails", statuses 0 then 2 give
    // reply 2 and two started steps.
    const Case cases[] = {
        {"all succeed",
         true,
         13,
         {0, 0, 0},
         0,
         {{"-a", "sleep", "0"}, {"-a", "hibernatemode", "0"}, {"-a", "disablesleep", "1"}}},
        {"first fails", true, 13, {1}, 1, {{"-a", "sleep", "0"}}},
        {"second fails", true, 13, {0, 2}, 2, {{"-a", "sleep", "0"}, {"-a", "hibernatemode", "0"}}},
        {"enable on 10.15",
         false,
         10,
         {0, 0, 0},
         0,
         {{"-a", "sleep", "1"}, {"-a", "hibernatemode", "25"}, {"-a", "disablesleep", "0"}}},
        {"enable on 11",
         false,
         11,
         {0, 0, 0},
         0,
         {{"-a", "sleep", "1"}, {"-a", "hibernatemode", "3"}, {"-a", "disablesleep", "0"}}},
    };
    makeHelper();
    Client& client = connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runner.started.clear();
        // Minor 15 only for major 10, making 10.15. Later majors use 0.
        env.system().setOSVersion(OSVersion{c.osMajor, c.osMajor == 10 ? 15 : 0, 0});
        std::vector<int> replies;
        auto reply = [&](int status) { replies.push_back(status); };
        if (c.disable)
            client.proxy->disableSleepWhenClosingLidWithCompletion(reply);
        else
            client.proxy->enableSleepWhenClosingLidWithCompletion(reply);
        finishInTurn(c.statuses);
        ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return !replies.empty(); }));
        // A little more pumping lets a second reply or an extra step show up before the checks.
        pumpBriefly(env.scheduler());
        EXPECT_EQ(replies, std::vector<int>{c.reply});
        ASSERT_EQ(runner.started.size(), c.steps.size());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(runner.started[i].spec.program, QStringLiteral("/sim/pmset"));
            EXPECT_EQ(runner.started[i].spec.arguments, c.steps[i]);
        }
    }
}

TEST_F(HelperTest, LowPowerSettingFollowsTheModelList) {
    // MacBookPro18,20 begins with MacBookPro18,2 yet gets lowpowermode, so the model list is
    // matched on whole names, not prefixes.
    const std::pair<const char*, const char*> cases[] = {
        {"MacBookPro18,2", "powermode"},
        {"MacBookPro18,4", "powermode"},
        {"MacBookPro18,20", "lowpowermode"},
        {"MacBookPro18,3", "lowpowermode"},
    };
    makeHelper();
    Client& client = connect();
    for (const auto& [model, setting] : cases) {
        SCOPED_TRACE(model);
        env.system().setMachineModel(QString::fromLatin1(model));
        for (bool enable : {true, false}) {
            runner.started.clear();
            int reply = -1;
            if (enable)
                client.proxy->enableLowPowerModeWithCompletion([&](int s) { reply = s; });
            else
                client.proxy->disableLowPowerModeWithCompletion([&](int s) { reply = s; });
            // A single step, whose exit status 5 comes back as the reply for both enable and
            // disable.
            finishInTurn({5});
            ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return reply != -1; }));
            EXPECT_EQ(reply, 5) << "the reply is the tool's exit status";
            EXPECT_EQ(runner.started[0].spec.arguments,
                      (QStringList{"-a", QString::fromLatin1(setting), enable ? "1" : "0"}));
        }
    }
}

TEST_F(HelperTest, VersionReplyIsTheEmbeddedShortVersionOrZero) {
    const std::pair<QVariantMap, QString> cases[] = {
        {{{"CFBundleShortVersionString", "1.29"}}, "1.29"},
        {{}, "0"},
        {{{"CFBundleShortVersionString", 129}}, "0"},
    };
    // makeHelper runs again for each case, replacing the previous helper with one built from that
    // info. A missing key or a non-string value gives "0".
    for (const auto& [info, expected] : cases) {
        makeHelper(info);
        administrator = false; // the version needs no right
        Client& client = connect();
        QString version;
        client.proxy->getVersionWithCompletion([&](const QString& v) { version = v; });
        ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return !version.isEmpty(); }));
        EXPECT_EQ(version, expected);
    }
}

TEST_F(HelperTest, PowerCommandsNeedAnAdministrator) {
    makeHelper();
    // A non-administrator gets kNotAuthorizedStatus, nothing is started, and the refusal is
    // logged.
    administrator = false;
    Client& client = connect();
    LogCapture log;
    int reply = -1;
    client.proxy->enableLowPowerModeWithCompletion([&](int s) { reply = s; });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return reply != -1; }));
    EXPECT_EQ(reply, Helper::kNotAuthorizedStatus);
    EXPECT_TRUE(runner.started.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("not an administrator")));
}

TEST_F(HelperTest, ClientCheckAcceptsSameSignerAndRefusesOthers) {
    makeHelper();
    LogCapture log;
    // Other and Broken are both refused and never reach connections(). Only the throwing check is
    // logged, with the error's message, and each refused client sees one error on its first call.
    signature = Signature::Other;
    Client& other = connect();
    signature = Signature::Broken;
    Client& broken = connect();
    EXPECT_TRUE(helper->connections().empty());
    for (Client* refused : {&other, &broken}) {
        refused->proxy->getVersionWithCompletion([](const QString&) { FAIL(); });
        ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return refused->errors == 1; }));
    }
    EXPECT_EQ(log.count(QStringLiteral("Code signing check failed with error: ")), 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("Code signing check failed with error: message(\"The signature does not verify\")")));

    // A same-signer client after the refusals is accepted and served, and it is the only
    // connection held.
    signature = Signature::Same;
    Client& same = connect();
    QString version;
    same.proxy->getVersionWithCompletion([&](const QString& v) { version = v; });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return !version.isEmpty(); }));
    EXPECT_EQ(helper->connections().size(), 1u);
}

TEST_F(HelperTest, OutputGoesOnlyToTheClientThatAsked) {
    // Two users' clients, each running a command while the other's runs; the
    // newest connection is a third, idle one.
    makeHelper();
    Client& first = connect(1001);
    Client& second = connect(1002);
    Client& idle = connect(1003);
    std::vector<int> firstReplies;
    std::vector<int> secondReplies;
    // first's command becomes started[0] and second's first lid step becomes started[1]. They are
    // finished out of order to show that output follows its process, not the order of starting.
    first.proxy->enableLowPowerModeWithCompletion([&](int s) { firstReplies.push_back(s); });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return runner.started.size() == 1; }));
    second.proxy->disableSleepWhenClosingLidWithCompletion([&](int s) { secondReplies.push_back(s); });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return runner.started.size() == 2; }));
    runner.finish(1, 0, "second step one\n", "second warning\n");
    // Exit status 3 becomes first's reply. The 0xff byte makes its stderr invalid UTF-8.
    runner.finish(0, 3, "first output\n", QByteArray("bad \xff utf-8"));
    // The rest of the second's chain.
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return runner.started.size() == 3; }));
    runner.finish(2, 0);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return runner.started.size() == 4; }));
    runner.finish(3, 0, "second step three\n");
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return !firstReplies.empty() && !secondReplies.empty(); }));
    pumpBriefly(env.scheduler());
    EXPECT_EQ(firstReplies, std::vector<int>{3});
    EXPECT_EQ(secondReplies, std::vector<int>{0});
    EXPECT_EQ(first.app.out, std::vector<QString>{QStringLiteral("first output\n")});
    EXPECT_TRUE(first.app.err.empty()) << "output that is not UTF-8 is dropped";
    // second's two lines come from steps one and three, since step two produced no output.
    EXPECT_EQ(second.app.out,
              (std::vector<QString>{QStringLiteral("second step one\n"), QStringLiteral("second step three\n")}));
    EXPECT_EQ(second.app.err, std::vector<QString>{QStringLiteral("second warning\n")});
    EXPECT_TRUE(idle.app.out.empty() && idle.app.err.empty());

    // Output of a caller that has gone reaches nobody.
    runner.started.clear();
    first.proxy->enableLowPowerModeWithCompletion([](int) {});
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return runner.started.size() == 1; }));
    // first goes away while its command runs. Pumping lets the helper see that before the output
    // arrives.
    disconnect(first);
    pumpBriefly(env.scheduler());
    runner.finish(0, 0, "after the caller left\n");
    pumpBriefly(env.scheduler());
    // second keeps only its two earlier lines and idle stays empty, so the orphaned output went to
    // no one.
    EXPECT_EQ(second.app.out.size(), 2u);
    EXPECT_TRUE(idle.app.out.empty());

    // Long output arrives whole, in pieces that fit the application's frames.
    runner.started.clear();
    second.proxy->enableLowPowerModeWithCompletion([](int) {});
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return runner.started.size() == 1; }));
    // Each 0x01 byte is one QChar, so the joined length equals 40,000 once every piece has
    // arrived. Starting at index 2 skips second's two earlier lines.
    const QByteArray longOutput(40'000, '\x01');
    runner.finish(0, 0, longOutput);
    QString joined;
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] {
        joined.clear();
        for (std::size_t i = 2; i < second.app.out.size(); ++i)
            joined += second.app.out[i];
        return joined.size() == longOutput.size();
    }));
    // Still valid, so no piece was too large for the connection.
    EXPECT_TRUE(second.connection->isValid());
}

TEST_F(HelperTest, QuitsAboutASecondAfterTheLastConnectionEnds) {
    makeHelper();
    Client& first = connect();
    Client& second = connect();
    disconnect(first);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return helper->connections().size() == 1; }));
    // One remaining connection keeps the helper from wanting to quit.
    EXPECT_FALSE(helper->shouldQuit());
    disconnect(second);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return helper->connections().empty(); }));
    EXPECT_TRUE(helper->shouldQuit());
    // The quit handler fires exactly one second after the last connection ends: 999 ms is not
    // enough and 1000 ms is.
    env.advance(999ms);
    EXPECT_EQ(quits, 0);
    env.advance(1ms);
    EXPECT_EQ(quits, 1);
}

TEST_F(HelperTest, ANewConnectionInTheLastSecondKeepsItAlive) {
    makeHelper();
    disconnect(connect());
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return helper->shouldQuit(); }));
    // A connection arriving 900 ms into the one-second wait cancels it, and 5 s later nothing has
    // quit.
    env.advance(900ms);
    Client& late = connect();
    env.advance(5s);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(helper->shouldQuit());
    disconnect(late);
    // Once the late client leaves, a full new second runs before the quit.
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return helper->shouldQuit(); }));
    env.advance(1s);
    EXPECT_EQ(quits, 1);
}

TEST_F(HelperTest, ARunningChainIsNeverCut) {
    // A chain whose client has gone still holds off the quit even though shouldQuit is true. The
    // one-second wait starts only when its last step finishes.
    makeHelper();
    Client& client = connect();
    client.proxy->disableSleepWhenClosingLidWithCompletion([](int) {});
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return runner.started.size() == 1; }));
    disconnect(client);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return helper->shouldQuit(); }));
    env.advance(10s);
    EXPECT_EQ(quits, 0);
    runner.finish(0, 0);
    // The next step starts within finish itself, with no pumping.
    ASSERT_EQ(runner.started.size(), 2u) << "the chain goes on without its client";
    env.advance(10s);
    EXPECT_EQ(quits, 0);
    runner.finish(1, 0);
    runner.finish(2, 0);
    env.advance(999ms);
    EXPECT_EQ(quits, 0);
    env.advance(1ms);
    EXPECT_EQ(quits, 1);
}

TEST_F(HelperTest, RefusedClientsNeverEndTheHelper) {
    // A refused connection never counts as one that ended, so the helper neither wants to quit nor
    // quits.
    makeHelper();
    signature = Signature::Other;
    disconnect(connect());
    pumpBriefly(env.scheduler());
    env.advance(10s);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(helper->shouldQuit());
}

// One user can hold only its own share of the connections, so that it never
// shuts out another user; all users together are capped too.
TEST_F(HelperTest, EachUserHasAShareOfTheConnectionsAndAllHaveACap) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "connections as other users need root";
    makeHelper();
    LogCapture log;
    // share is openPerUser, the most connections one user may hold.
    const auto share = Helper::kLimits.openPerUser;
    const auto connectMany = [&](uid_t uid, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            connect(uid);
    };
    const auto refused = [&](uid_t uid) {
        Client& beyond = connect(uid);
        beyond.proxy->getVersionWithCompletion([](const QString&) { FAIL(); });
        return pumpUntil(env.scheduler(), [&] { return beyond.errors == 1; });
    };
    const auto served = [&](uid_t uid) {
        Client& client = connect(uid);
        QString version;
        client.proxy->getVersionWithCompletion([&](const QString& v) { version = v; });
        return pumpUntil(env.scheduler(), [&] { return !version.isEmpty(); });
    };
    connectMany(4001, share);
    EXPECT_TRUE(refused(4001));
    EXPECT_TRUE(log.contains(QStringLiteral("too many connections from user 4001")));
    // uid 0 now also holds one connection toward the total.
    EXPECT_TRUE(served(0)) << "another user's client is served while the first holds its whole share";

    // Users' shares fill the cap: then nobody gets in.
    connectMany(4002, share);
    connectMany(4003, share);
    // 4004 takes one fewer than the others because uid 0 holds one: 3 * share + (open - 3 * share
    // - 1) + 1 equals open.
    connectMany(4004, Helper::kLimits.open - 3 * share - 1);
    ASSERT_EQ(helper->connections().size(), Helper::kLimits.open);
    EXPECT_TRUE(refused(4005));
    // This refusal's line is checked only after a full logging interval has passed. It must then
    // be the general cap message.
    env.advance(Helper::kRefusalLogInterval);
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records().back().message, QStringLiteral("Refused a client: too many connections"));

    // Room again once one leaves.
    disconnect(*clients.front());
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return helper->connections().size() < Helper::kLimits.open; }));
    EXPECT_TRUE(served(4005));
}

// Under a flood of refused connections the log gets a line a second, with the count.
TEST_F(HelperTest, RefusalsAreLoggedAtMostOnceASecondWithTheirCount) {
    makeHelper();
    // Filling the share of the test's own user makes each further admit from the same peer a
    // refusal. admit is called directly, with no socket involved.
    for (std::size_t i = 0; i < Helper::kLimits.openPerUser; ++i)
        connect();
    LogCapture log;
    const auto refusalLines = [&] { return log.count(QStringLiteral("Refused a client")); };
    const ipc::PeerCredentials peer = helper->connections().front()->peer();
    EXPECT_FALSE(helper->admit(peer));
    EXPECT_EQ(refusalLines(), 1) << "a lone refusal is logged at once";
    for (int i = 0; i < 500; ++i)
        EXPECT_FALSE(helper->admit(peer));
    env.advance(Helper::kRefusalLogInterval - 1ms);
    EXPECT_EQ(refusalLines(), 1);
    env.advance(1ms);
    EXPECT_EQ(refusalLines(), 2);
    // The 500 refusals after the first are held back during the interval and come out as one line
    // with their count once it ends.
    EXPECT_TRUE(log.contains(QStringLiteral("Refused a client: too many connections from user 0 (500 times)")));
    env.advance(10s);
    EXPECT_EQ(refusalLines(), 2) << "nothing more to tell";
}

// Checks still running are limited for each user: one user's slow clients
// never hold up another user's.
TEST_F(HelperTest, OneUsersSlowChecksNeverHoldUpAnothersClient) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "connections as other users need root";
    std::atomic<bool> release{false};
    std::atomic<int> waiting{0};
    adjustChecks = [&](Helper::Checks& checks) {
        // Checks of user 4001 spin on their own thread until release is set. Every other user's
        // check passes at once.
        checks.checkOffMainThread = true;
        checks.checkCodeSigning = [&](const ipc::PeerCredentials& peer, const std::atomic<bool>&) {
            if (peer.uid == 4001) {
                ++waiting;
                while (!release)
                    std::this_thread::yield();
            }
            return true;
        };
    };
    makeHelper();
    LogCapture log;
    for (int i = 0; i < Helper::kLimits.checkingPerUser; ++i)
        connect(4001);
    // The per-user check limit is now full of pending checks for 4001, so the next client of 4001
    // is refused rather than queued.
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return waiting == Helper::kLimits.checkingPerUser; }));
    Client& beyond = connect(4001);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return log.contains(QStringLiteral("from user 4001")); }));
    EXPECT_EQ(helper->checksInProgress(), Helper::kLimits.checkingPerUser);

    // uid 0's client is checked and served while 4001's checks are still stuck.
    Client& other = connect(0);
    QString version;
    other.proxy->getVersionWithCompletion([&](const QString& v) { version = v; });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return !version.isEmpty(); }));
    beyond.proxy->getVersionWithCompletion([](const QString&) { FAIL(); });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return beyond.errors == 1; }));
    release = true;
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return helper->checksInProgress() == 0; }));
    // Every pending 4001 client is kept once released, plus uid 0's. The refused one is not.
    EXPECT_EQ(helper->connections().size(), static_cast<std::size_t>(Helper::kLimits.checkingPerUser) + 1);
    helper.reset(); // joins the check threads while what they read still exists
}

TEST_F(HelperTest, EachPowerCommandChecksTheClientAgain) {
    bool stillTheSame = true;
    adjustChecks = [&](Helper::Checks& checks) {
        // recheckPeer runs for each power command. A message refuses that command with
        // kNotAuthorizedStatus and is logged, while nullopt lets it run.
        checks.recheckPeer = [&](const ipc::PeerCredentials&) -> std::optional<QString> {
            if (stillTheSame)
                return std::nullopt;
            return QStringLiteral("the client is no longer the program that was checked");
        };
    };
    makeHelper();
    Client& client = connect();
    LogCapture log;
    stillTheSame = false; // the process ran another program after it was accepted
    int reply = -1;
    client.proxy->disableSleepWhenClosingLidWithCompletion([&](int s) { reply = s; });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return reply != -1; }));
    EXPECT_EQ(reply, Helper::kNotAuthorizedStatus);
    EXPECT_TRUE(runner.started.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("no longer the program that was checked")));

    stillTheSame = true;
    reply = -1;
    client.proxy->enableLowPowerModeWithCompletion([&](int s) { reply = s; });
    // Once the recheck passes again, the same connection runs commands normally.
    finishInTurn({0});
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return reply != -1; }));
    EXPECT_EQ(reply, 0);
}

// A check that hangs (a huge or slow executable) holds up nobody else and is
// refused at its time limit; nothing its client sent meanwhile is handled.
TEST_F(HelperTest, ChecksRunAsideAndASlowOneIsRefusedAtItsLimit) {
    std::atomic<bool> release{false};
    std::atomic<int> slowChecks{0};
    std::atomic<int> checks{0};
    std::atomic<bool> stoppedByCancel{false};
    adjustChecks = [&](Helper::Checks& helperChecks) {
        helperChecks.checkOffMainThread = true;
        // The first client's check hangs until released, or until told its time is up.
        helperChecks.checkCodeSigning = [&](const ipc::PeerCredentials&, const std::atomic<bool>& cancelled) {
            // Post-increment makes only the very first check hang. It stops on release or when the
            // helper sets cancelled at the time limit.
            if (checks++ == 0) {
                ++slowChecks;
                while (!release && !cancelled)
                    std::this_thread::yield();
                stoppedByCancel = cancelled.load();
            }
            return true;
        };
    };
    makeHelper();
    LogCapture log;
    Client& slow = connect();
    int slowReplies = 0;
    slow.proxy->getVersionWithCompletion([&](const QString&) { ++slowReplies; });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return slowChecks == 1; }));

    Client& quick = connect();
    QString version;
    quick.proxy->getVersionWithCompletion([&](const QString& v) { version = v; });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return !version.isEmpty(); }));
    // The quick client is served while the slow check still counts as in progress.
    EXPECT_EQ(helper->checksInProgress(), 1);

    // At kCheckTimeLimit the slow client is refused. The version request it sent during its check
    // is never answered.
    env.advance(Helper::kCheckTimeLimit);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return slow.errors == 1; }));
    EXPECT_EQ(slowReplies, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("the check took too long")));
    EXPECT_TRUE(pumpUntil(env.scheduler(), [&] { return stoppedByCancel.load(); }))
        << "the check is told to stop reading";
    release = true;
    pumpBriefly(env.scheduler());
    // Only the quick client is kept, and the cancelled check stops counting once its thread ends.
    EXPECT_EQ(helper->connections().size(), 1u);
    EXPECT_EQ(helper->checksInProgress(), 0);
    helper.reset(); // joins the check threads while what they read still exists
}

TEST_F(HelperTest, AClientThatLeavesDuringItsCheckIsNotKept) {
    std::atomic<bool> release{false};
    std::atomic<bool> checking{false};
    adjustChecks = [&](Helper::Checks& helperChecks) {
        helperChecks.checkOffMainThread = true;
        helperChecks.checkCodeSigning = [&](const ipc::PeerCredentials&, const std::atomic<bool>&) {
            checking = true;
            while (!release)
                std::this_thread::yield();
            return true;
        };
    };
    makeHelper();
    Client& client = connect();
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return checking.load(); }));
    // The client disconnects while its check is still running. When the check then passes, the
    // helper drops it instead of adding a connection whose peer is gone.
    disconnect(client);
    pumpBriefly(env.scheduler());
    release = true;
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return helper->checksInProgress() == 0; }));
    EXPECT_TRUE(helper->connections().empty());
    helper.reset(); // joins the check threads while what they read still exists
}

} // namespace
