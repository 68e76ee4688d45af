#include "platform/sim/caffeinate/CaffeinateArguments.h"
#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <signal.h>

using namespace zv::sim;

namespace {

TEST(CaffeinateArgumentsTest, ReadsTheProcessToWatchInEveryForm) {
    struct Case {
        QStringList arguments;
        bool displays;
        std::optional<pid_t> pid;
    };
    const Case good[] = {
        {{}, false, std::nullopt}, {{"-d"}, true, std::nullopt}, {{"-d", "-w 12345"}, true, 12345},
        {{"-w", "77"}, false, 77}, {{"-w77", "-d"}, true, 77},
    };
    for (const Case& c : good) {
        QString error;
        const auto parsed = CaffeinateArguments::parse(c.arguments, &error);
        ASSERT_TRUE(parsed) << c.arguments.join(' ').toStdString() << ": " << error.toStdString();
        EXPECT_EQ(parsed->displays, c.displays);
        EXPECT_EQ(parsed->watchedPid, c.pid);
    }
    for (const QStringList& bad :
         {QStringList{"-w"}, QStringList{"-w abc"}, QStringList{"-w", "0"}, QStringList{"-w", "-5"},
          QStringList{"-w 99999999999"}, QStringList{"-i"}, QStringList{"-w 1", "-w 2"}, QStringList{"-w 1x"}}) {
        QString error;
        EXPECT_FALSE(CaffeinateArguments::parse(bad, &error)) << bad.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// The desktop's screen-saver service as the tool reaches it.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QList<uint> held;
    QList<uint> released;
    QStringList applications;

public slots:
    uint Inhibit(const QString& application, const QString&) {
        applications << application;
        held << ++next_;
        return next_;
    }
    void UnInhibit(uint cookie) {
        held.removeAll(cookie);
        released << cookie;
    }

private:
    uint next_ = 100;
};

class CaffeinateToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.isRunning())
            GTEST_SKIP() << bus_.error().toStdString();
        QDBusConnection server = bus_.connection();
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver_,
                                          QDBusConnection::ExportAllSlots));
    }
    void TearDown() override {
        for (QProcess* process : {&tool_, &watched_})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
    }
    void startTool(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        // No system bus here: the test never takes a real sleep inhibitor.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        tool_.setProcessEnvironment(environment);
        tool_.start(QStringLiteral(ZV_BUNDLE_DIR "/libexec/sim/caffeinate"), arguments);
        ASSERT_TRUE(tool_.waitForStarted(5000));
    }
    bool toolEnded(int limitMs) {
        return zv::test::PrivateBus::waitUntil([&] { return tool_.state() == QProcess::NotRunning; }, limitMs);
    }

    zv::test::PrivateBus bus_;
    FakeScreenSaver screenSaver_;
    QProcess tool_;
    QProcess watched_;
};

TEST_F(CaffeinateToolTest, HoldsTheInhibitWhileTheWatchedProcessLivesAndEndsWithinASecondOfIt) {
    watched_.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(watched_.waitForStarted(5000));
    startTool({QStringLiteral("-d"), QStringLiteral("-w %1").arg(watched_.processId())});
    ASSERT_TRUE(zv::test::PrivateBus::waitUntil([&] { return screenSaver_.held.size() == 1; }))
        << tool_.readAllStandardError().toStdString();
    const uint cookie = screenSaver_.held.first();
    EXPECT_EQ(screenSaver_.applications, QStringList{"ZelVarnis"});
    EXPECT_FALSE(toolEnded(300)) << "it stays while the watched process runs";

    watched_.kill();
    QElapsedTimer sinceDeath;
    sinceDeath.start();
    ASSERT_TRUE(toolEnded(5000));
    EXPECT_LT(sinceDeath.elapsed(), 1500);
    EXPECT_EQ(tool_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool_.exitCode(), 0);
    EXPECT_TRUE(zv::test::PrivateBus::waitUntil([&] { return screenSaver_.released == QList<uint>{cookie}; }));
    EXPECT_TRUE(screenSaver_.held.isEmpty());
}

TEST_F(CaffeinateToolTest, ReleasesTheInhibitOnTerminate) {
    startTool({QStringLiteral("-d")});
    ASSERT_TRUE(zv::test::PrivateBus::waitUntil([&] { return screenSaver_.held.size() == 1; }));
    ::kill(static_cast<pid_t>(tool_.processId()), SIGTERM);
    ASSERT_TRUE(toolEnded(5000));
    EXPECT_EQ(tool_.exitCode(), 0);
    EXPECT_TRUE(zv::test::PrivateBus::waitUntil(
        [&] { return screenSaver_.held.isEmpty() && screenSaver_.released.size() == 1; }));
}

TEST_F(CaffeinateToolTest, RefusesBadArgumentsAndAProcessThatIsGone) {
    for (const QStringList& arguments :
         {QStringList{"-w", "nope"}, QStringList{"--forever"}, QStringList{"-w 999999999"}}) {
        startTool(arguments);
        ASSERT_TRUE(toolEnded(5000));
        EXPECT_NE(tool_.exitCode(), 0) << arguments.join(' ').toStdString();
        EXPECT_TRUE(tool_.readAllStandardError().startsWith("caffeinate: ")) << arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(screenSaver_.held.isEmpty());
    EXPECT_TRUE(screenSaver_.applications.isEmpty());
}

} // namespace

#include "CaffeinateToolTest.moc"
