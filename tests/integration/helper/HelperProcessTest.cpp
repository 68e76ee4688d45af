#include "tests/integration/helper/HelperProcess.h"
#include "platform/security/Administrators.h"
#include "platform/security/CodeSignature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using zv::test::HelperProcessTest;
using zv::test::waitFor;

TEST_F(HelperProcessTest, ServesOnlyClientsOfItsOwnSigner) {
    startHelper();
    EXPECT_EQ(runClient("other").left(6), QStringLiteral("error:"));
    EXPECT_EQ(runClient("unsigned").left(6), QStringLiteral("error:"));
    EXPECT_EQ(runClient("same"), QStringLiteral("1.29"));
    // Refused clients never count: only the served one ends the helper.
    ASSERT_TRUE(helper.waitForFinished(60'000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    const QString log = helperLog();
    EXPECT_EQ(log.count(QStringLiteral("Code signing check failed with error: ")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("carries no code signature"))) << log.toStdString();
}

TEST_F(HelperProcessTest, ServesTheSocketPassedBySocketActivation) {
    // As systemd does: a listening socket as descriptor 3, LISTEN_PID naming the helper.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socket());
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listening, 8), 0);
    helper.setChildProcessModifier([listening] { ::dup2(listening, 3); });
    helper.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("export LISTEN_PID=$$ LISTEN_FDS=1; exec \"$0\""),
                  QStringLiteral(ZV_HELPER_PATH)});
    ASSERT_TRUE(helper.waitForStarted(30'000));
    ::close(listening);
    EXPECT_EQ(runClient("same"), QStringLiteral("1.29"));
    ASSERT_TRUE(helper.waitForFinished(60'000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
}

TEST_F(HelperProcessTest, ExitsAboutASecondAfterTheLastClientAndNeverDuringAChain) {
    if (!zv::Administrators::contains(::getuid()))
        GTEST_SKIP() << "the power commands need an administrator";
    // A power-management tool that waits for the test before it ends.
    const QString tools = dir.filePath(QStringLiteral("tools"));
    QDir().mkpath(tools);
    const QString release = dir.filePath(QStringLiteral("release"));
    const QString started = dir.filePath(QStringLiteral("started"));
    QFile script(QDir(tools).filePath(QStringLiteral("pmset")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\ni=0\n"
                                "while [ ! -e '%2' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n")
                     .arg(started, release)
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    startHelper(tools);

    QProcess client;
    client.start(QStringLiteral(ZV_CLIENT_DIR "/helper_test_client_same"), {socket(), QStringLiteral("hold")});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(started); }));
    client.kill();
    ASSERT_TRUE(client.waitForFinished(30'000));
    EXPECT_FALSE(helper.waitForFinished(2'500)) << "the first step of the chain is still running";

    QElapsedTimer sinceRelease;
    QFile(release).open(QIODevice::WriteOnly);
    sinceRelease.start();
    ASSERT_TRUE(helper.waitForFinished(60'000));
    EXPECT_GE(sinceRelease.elapsed(), 900) << "the helper waits about a second after its last work";
    EXPECT_EQ(helper.exitCode(), 0);
    QFile log(started);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), QStringLiteral("-a sleep 0\n-a hibernatemode 0\n-a disablesleep 1\n"));
}

TEST_F(HelperProcessTest, ClientsOpenToOtherCodeAreRefused) {
    startHelper();
    const struct {
        const char* variable;
        QString value;
    } loaderVariables[] = {
        {"LD_PRELOAD", QStringLiteral("libm.so.6")},
        {"LD_LIBRARY_PATH", QStringLiteral("/nonexistent")},
        {"LD_AUDIT", QStringLiteral("")},
    };
    for (const auto& loader : loaderVariables) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(loader.variable), loader.value);
        // AddressSanitizer refuses to start behind a preloaded library; the
        // client must start for the helper to see how it was started.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
        EXPECT_EQ(runClient("same", "version", environment).left(6), QStringLiteral("error:")) << loader.variable;
    }
    // Connects, sends a call, then runs the signed client on the same connection.
    EXPECT_EQ(runProgram(clientPath("unsigned"), {socket(), "exec-after-connect", clientPath("same")}),
              QStringLiteral("closed"));
    EXPECT_EQ(runClient("same"), QStringLiteral("1.29"));
    for (const char* reason : {"started with LD_PRELOAD", "started with LD_LIBRARY_PATH", "started with LD_AUDIT",
                               "connection was opened by another program"})
        EXPECT_TRUE(helperLogged(QLatin1String(reason))) << reason << "\n" << helperLog().toStdString();
}

// Our modules are loaded the way the application loads them, from a sealed
// copy in memory: their code is the client's own, and it is served.
TEST_F(HelperProcessTest, AClientWithOneOfOurModulesLoadedIsServed) {
    startHelper();
    EXPECT_EQ(runClient("same", "module"), QStringLiteral("1.29")) << helperLog().toStdString();
}

// A local user's sparse copies of a client, one far above the size bound and
// one just below it, never hold up a legitimate client.
TEST_F(HelperProcessTest, AHugeExecutableIsRefusedQuicklyAndOthersAreServedAtOnce) {
    startHelper();
    QList<QProcess*> impostors;
    for (const qint64 size : {zv::CodeSignature::kMaxExecutableSize + (qint64(64) << 20),
                              zv::CodeSignature::kMaxExecutableSize - (qint64(8) << 20)}) {
        const QString copy = dir.filePath(QStringLiteral("impostor-%1").arg(size));
        ASSERT_TRUE(QFile::copy(clientPath("same"), copy));
        QFile file(copy);
        ASSERT_TRUE(file.resize(size)); // sparse: no bytes written
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        auto* impostor = new QProcess();
        impostor->start(copy, {socket(), QStringLiteral("version")});
        ASSERT_TRUE(impostor->waitForStarted(30'000));
        impostors.append(impostor);
    }
    QElapsedTimer served;
    served.start();
    EXPECT_EQ(runClient("same"), QStringLiteral("1.29"));
    EXPECT_LT(served.elapsed(), 1000);
    for (QProcess* impostor : impostors) {
        ASSERT_TRUE(impostor->waitForFinished(30'000));
        EXPECT_TRUE(impostor->readAllStandardOutput().startsWith("error:"));
    }
    qDeleteAll(impostors);
    EXPECT_TRUE(helperLogged(QStringLiteral("larger than any of ours"))) << helperLog().toStdString();
}

// The old attack: a user's folder as the helper's state, with the settings
// file linked to a root-owned file. Root never follows it.
TEST_F(HelperProcessTest, ARootOwnedFileLinkedFromAUsersFolderIsNeverWritten) {
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QFile secret(victim);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("root's own");
    secret.close();
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0600), 0);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString userFolder = dir.filePath(QStringLiteral("user-state"));
    QDir().mkpath(userFolder);
    ASSERT_EQ(::chown(QFile::encodeName(userFolder).constData(), 65534, 65534), 0);
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("/usr/bin/setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                               "/bin/ln", "-s", victim, userFolder + "/pmset.plist"}),
        0);
    startHelper({}, userFolder);
    QProcess client;
    client.start(clientPath("same"), {socket(), QStringLiteral("hold")});
    ASSERT_TRUE(waitFor([&] {
        client.waitForReadyRead(50);
        return client.canReadLine();
    }));
    EXPECT_NE(client.readLine().trimmed(), QByteArray("status 0"));
    client.kill();
    client.waitForFinished(30'000);
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "root's own");
    EXPECT_EQ(QFileInfo(victim).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

} // namespace
