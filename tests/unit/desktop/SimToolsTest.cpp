#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ForeignFileLock.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/SmallFilesystem.h"
#include "tests/unit/desktop/SimToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using zv::test::SimToolRunner;

TEST(DefaultsTool, WritesWhatTheApplicationReadsAndReadsItBack) {
    SimToolRunner sim;
    EXPECT_EQ(sim.run("defaults", {"write", "com.apple.dock", "autohide", "-bool", "true"}).exitStatus, 0);
    EXPECT_EQ(sim.run("defaults", {"write", "com.apple.finder", "Label", "plain text"}).exitStatus, 0);
    EXPECT_EQ(
        sim.run("defaults", {"-currentHost", "write", "com.apple.notificationcenterui", "n", "-int", "7"}).exitStatus,
        0);

    zv::PreferencesStore store(sim.preferences(), QStringLiteral("unused"));
    EXPECT_EQ(zv::UserDefaults::suite(store, "com.apple.dock")->object("autohide"), QVariant(true));
    EXPECT_EQ(sim.run("defaults", {"read", "com.apple.dock", "autohide"}).standardOutput, "1\n");
    EXPECT_EQ(sim.run("defaults", {"read", "com.apple.finder", "Label"}).standardOutput, "plain text\n");
    EXPECT_EQ(sim.run("defaults", {"-currentHost", "read", "com.apple.notificationcenterui", "n"}).standardOutput,
              "7\n");

    EXPECT_EQ(sim.run("defaults", {"delete", "com.apple.dock", "autohide"}).exitStatus, 0);
    const auto missing = sim.run("defaults", {"read", "com.apple.dock", "autohide"});
    EXPECT_NE(missing.exitStatus, 0);
    EXPECT_FALSE(missing.standardError.isEmpty());
}

TEST(DefaultsTool, UnknownInputFailsWithAMessage) {
    SimToolRunner sim;
    for (const QStringList& args : {QStringList{"frobnicate", "com.apple.dock"}, QStringList{"read", "../escape"},
                                    QStringList{"write", "com.apple.dock", "k", "-bool", "perhaps"}, QStringList{}}) {
        const auto result = sim.run("defaults", args);
        EXPECT_TRUE(result.started);
        EXPECT_NE(result.exitStatus, 0) << args.join(' ').toStdString();
        EXPECT_FALSE(result.standardError.isEmpty()) << args.join(' ').toStdString();
    }
}

TEST(OpenTool, StartsOnlyTheScreenSaver) {
    SimToolRunner sim;
    EXPECT_EQ(sim.run("open", {"-a", "ScreenSaverEngine"}).exitStatus, 0);
    QFile log(sim.desktopLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "screen-saver\n");
    const auto other = sim.run("open", {"-a", "Calculator"});
    EXPECT_NE(other.exitStatus, 0);
    EXPECT_FALSE(other.standardError.isEmpty());
}

// Forty writers of distinct keys while another program holds the domain's
// lock for three seconds: each waits for it, none writes without it, and
// every key is kept.
TEST(DefaultsTool, ConcurrentWritersBehindAHeldLockKeepEveryKey) {
    SimToolRunner sim;
    QDir().mkpath(sim.preferences());
    zv::test::ForeignFileLock holder(QDir(sim.preferences()).filePath(".com.apple.dock.plist.lock"));
    ASSERT_TRUE(holder.held());

    constexpr int kWriters = 40;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < kWriters; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(sim.environment());
        process->start(SimToolRunner::program("defaults"),
                       {"write", "com.apple.dock", QStringLiteral("key%1").arg(i), "-int", QString::number(i)});
        writers.push_back(std::move(process));
    }
    for (auto& process : writers)
        ASSERT_TRUE(process->waitForStarted(10'000));
    // The hold: three seconds in which no writer may finish.
    EXPECT_FALSE(writers.back()->waitForFinished(3000));
    for (auto& process : writers)
        EXPECT_FALSE(process->waitForFinished(1)) << "a writer went on without the lock";
    EXPECT_FALSE(QFileInfo::exists(QDir(sim.preferences()).filePath("com.apple.dock.plist")));
    holder.release();

    for (auto& process : writers) {
        ASSERT_TRUE(process->waitForFinished(30'000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    zv::PreferencesStore store(sim.preferences(), QStringLiteral("unused"));
    const QVariantMap written = store.domain("com.apple.dock")->dictionary();
    EXPECT_EQ(written.size(), kWriters);
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(written.value(QStringLiteral("key%1").arg(i)), QVariant(qint64(i))) << i;
}

TEST(DefaultsTool, HostileDomainFileIsRefusedWithoutACrash) {
    SimToolRunner sim;
    QDir().mkpath(sim.preferences());
    QByteArray deep = "<plist>";
    for (int i = 0; i < 200'000; ++i)
        deep += "<array>";
    // A million levels behind a quote that the parser does not honour (7 MB).
    QByteArray hidden = "<plist version=\"1.0\"><array a='>";
    for (int i = 0; i < 1'000'000; ++i)
        hidden += "<array>";
    hidden += "'></array></plist>";
    const QByteArray files[] = {QByteArray("<plist><string>a\0b</string></plist>", 35), deep, hidden};
    for (const QByteArray& bytes : files) {
        QFile file(QDir(sim.preferences()).filePath("com.apple.dock.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const auto result = sim.run("defaults", {"read", "com.apple.dock", "autohide"});
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitStatus, 1);
    }
}

// As an unprivileged user whose settings file has lost its read permission:
// every write fails and says so, and the file is never moved or replaced.
TEST(DefaultsTool, AnUnreadableDomainIsLeftInPlace) {
    SimToolRunner sim;
    const QString domain = QDir(sim.preferences()).filePath("com.apple.dock.plist");
    ASSERT_TRUE(zv::plist::writeFile(domain, QVariantMap{{"autohide", true}}));
    ASSERT_TRUE(QFile::setPermissions(domain, {}));
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        // Root reads anything: the tool runs as nobody, who owns the folder.
        ::chmod(QFile::encodeName(sim.root.path()).constData(), 0755);
        for (const QString& path : {sim.preferences(), domain})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    const QStringList write{"write", "com.apple.dock", "tilesize", "-int", "48"};
    const QStringList asNobody{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                               SimToolRunner::program("defaults")};
    for (int start = 0; start < 2; ++start) {
        const auto result = asRoot ? zv::QtProcessRunner().run(
                                         zv::ProcessSpec{"/usr/bin/setpriv", asNobody + write, {}, sim.environment()},
                                         std::chrono::seconds(20))
                                   : sim.run("defaults", write);
        EXPECT_EQ(result.exitStatus, 1) << result.standardError.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(domain + ".corrupt"));
    ASSERT_TRUE(QFile::setPermissions(domain, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(zv::plist::readFile(domain), QVariant(QVariantMap{{"autohide", true}}));
}

namespace {

// Runs a tool from this process, in its mount namespace (a forked test child
// has its own): the exit status, or -1 when it did not end normally, and what
// it wrote on standard error.
std::pair<int, QString> runInThisNamespace(const QString& program, const QStringList& arguments,
                                           const QProcessEnvironment& environment) {
    int output[2];
    if (::pipe(output) != 0)
        return {-1, QStringLiteral("no pipe")};
    std::vector<QByteArray> strings{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        strings.push_back(argument.toUtf8());
    std::vector<QByteArray> variables;
    for (const QString& entry : environment.toStringList())
        variables.push_back(entry.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDERR_FILENO);
        ::close(output[0]);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output[1]);
    QByteArray error;
    char buffer[1024];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, n);
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(error)};
}

} // namespace

// A write on a full disk fails and says so; the domain keeps every key it had.
// It used to leave the file empty and exit 0.
TEST(DefaultsTool, AWriteOnAFullDiskFailsAndTheDomainKeepsEveryKey) {
    SimToolRunner sim;
    const QString failures = zv::test::inForkedChild([&]() -> QString {
        if (const QString problem = zv::test::privateMountNamespace(); !problem.isEmpty())
            return problem;
        zv::test::SmallFilesystem disk;
        if (const QString problem = disk.mount(sim.preferences()); !problem.isEmpty())
            return problem;
        const QString domain = QDir(sim.preferences()).filePath("com.apple.dock.plist");
        const QVariantMap keys{{"autohide", true}, {"tilesize", 48}, {"orientation", "left"}};
        if (!zv::plist::writeFile(domain, keys))
            return QStringLiteral("cannot write the domain");
        if (const QString problem = disk.fill(); !problem.isEmpty())
            return problem;
        QStringList failed;
        const auto [status, error] = runInThisNamespace(SimToolRunner::program("defaults"),
                                                        {"write", "com.apple.dock", "more", "-int", "1"},
                                                        sim.environment());
        if (status != 1)
            failed << QStringLiteral("exit status %1").arg(status);
        if (!error.contains("cannot write com.apple.dock") || !error.contains("No space left on device"))
            failed << QStringLiteral("said \"%1\"").arg(error.trimmed());
        disk.free();
        if (zv::plist::readFile(domain) != QVariant(keys))
            failed << QStringLiteral("the domain lost keys");
        const QStringList beside = QDir(sim.preferences()).entryList(QDir::Files | QDir::Hidden);
        if (beside.filter("corrupt").size() + beside.filter(".tmp-").size() > 0)
            failed << QStringLiteral("left %1").arg(beside.join(' '));
        return failed.join("; ");
    });
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures);
}
