#include "platform/security/Administrators.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Waits on the event loop, for at most the bound, until the condition holds.
bool waitFor(const std::function<bool()>& condition, int limitMs = 30'000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The real helper on --listen in a temporary simulated system, as the current user.
class HelperProcessTest : public ::testing::Test {
protected:
    void startHelper(const QString& toolsDirectory = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVARNIS_SYSTEM_ROOT"), dir.filePath(QStringLiteral("system")));
        if (!toolsDirectory.isEmpty())
            environment.insert(QStringLiteral("ZELVARNIS_TOOLS_DIR"), toolsDirectory);
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(ZV_HELPER_PATH), {QStringLiteral("--listen"), socket()});
        ASSERT_TRUE(helper.waitForStarted(30'000));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(socket()); }));
    }
    QString socket() const { return dir.filePath(QStringLiteral("helper.sock")); }

    // Runs a client to its end and returns what it printed.
    QString runClient(const char* kind, const char* command = "version") {
        QProcess client;
        client.start(QStringLiteral(ZV_CLIENT_DIR "/helper_test_client_") + QLatin1String(kind),
                     {socket(), QLatin1String(command)});
        EXPECT_TRUE(client.waitForFinished(60'000));
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    }

    ~HelperProcessTest() override {
        if (helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished(30'000);
        }
    }

    QTemporaryDir dir;
    QProcess helper;
};

TEST_F(HelperProcessTest, ServesOnlyClientsOfItsOwnSigner) {
    startHelper();
    EXPECT_EQ(runClient("other").left(6), QStringLiteral("error:"));
    EXPECT_EQ(runClient("unsigned").left(6), QStringLiteral("error:"));
    EXPECT_EQ(runClient("same"), QStringLiteral("1.29"));
    // Refused clients never count: only the served one ends the helper.
    ASSERT_TRUE(helper.waitForFinished(60'000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    const QString log = QString::fromUtf8(helper.readAllStandardError());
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

} // namespace
