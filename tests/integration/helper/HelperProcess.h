#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zv::test {

// Waits on the event loop, for at most the bound, until the condition holds.
inline bool waitFor(const std::function<bool()>& condition, int limitMs = 30'000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The real helper on --listen in a temporary simulated system, as the current
// user. Our clients make themselves non-dumpable, so only a helper run as root
// (as installed, and as in CI) can look at them.
class HelperProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the helper checks non-dumpable clients, as it does when installed";
    }
    void startHelper(const QString& toolsDirectory = {}, const QString& systemDirectory = {},
                     const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment()) {
        QProcessEnvironment environment = base;
        environment.insert(QStringLiteral("ZELVARNIS_SYSTEM_ROOT"), dir.filePath(QStringLiteral("system")));
        environment.insert(QStringLiteral("ZELVARNIS_SYSTEM_DIR"),
                           systemDirectory.isEmpty() ? dir.filePath(QStringLiteral("machine")) : systemDirectory);
        if (!toolsDirectory.isEmpty())
            environment.insert(QStringLiteral("ZELVARNIS_TOOLS_DIR"), toolsDirectory);
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(ZV_HELPER_PATH), {QStringLiteral("--listen"), socket()});
        ASSERT_TRUE(helper.waitForStarted(30'000));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(socket()); }));
    }
    QString socket() const { return dir.filePath(QStringLiteral("helper.sock")); }

    static QString clientPath(const char* kind) {
        return QStringLiteral(ZV_CLIENT_DIR "/helper_test_client_") + QLatin1String(kind);
    }

    // Runs a client to its end and returns what it printed.
    QString runClient(const char* kind, const char* command = "version",
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        return runProgram(clientPath(kind), {socket(), QLatin1String(command)}, environment);
    }
    static QString runProgram(const QString& program, const QStringList& arguments,
                              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(program, arguments);
        EXPECT_TRUE(client.waitForFinished(60'000));
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    }

    // What the helper has logged so far (it is read as it comes, so that a
    // full pipe never holds the helper up).
    QString helperLog() {
        log_ += QString::fromUtf8(helper.readAllStandardError());
        return log_;
    }
    // Waits until the helper's log holds the text (lines about refusals come
    // together, at most once a second).
    bool helperLogged(const QString& text) {
        return waitFor([&] { return helperLog().contains(text); });
    }

    ~HelperProcessTest() override {
        if (helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished(30'000);
        }
    }

    QTemporaryDir dir;
    QProcess helper;
    QString log_;
};

} // namespace zv::test
