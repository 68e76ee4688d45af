#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zv;

struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

class PmsetToolTest : public ::testing::Test {
protected:
    // The machine's description lives beside the settings, where every reader finds it.
    ToolRun pmset(const QStringList& arguments, const QString& model = QStringLiteral("MacBookPro18,3")) {
        plist::writeFile(root.filePath(QStringLiteral("machine.plist")), QVariantMap{{"MachineModel", model}});
        return pmsetIn(root.path(), arguments);
    }
    static ToolRun pmsetIn(const QString& systemDirectory, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVARNIS_SYSTEM_DIR"), systemDirectory);
        environment.remove(QStringLiteral("DISPLAY")); // no display to put to sleep here
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ZV_BUNDLE_DIR "/libexec/sim/pmset"), arguments);
        EXPECT_TRUE(process.waitForFinished(30'000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }
    // The first line holding the key, as the switches read it.
    static QString lineWith(const QString& out, const QString& key) {
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.contains(key))
                return line;
        }
        return {};
    }
    QTemporaryDir root;
};

TEST_F(PmsetToolTest, ChangesAreStoredAndPrinted) {
    ASSERT_EQ(pmset({"-a", "sleep", "0", "hibernatemode", "25", "disablesleep", "1"}).status, 0);
    ASSERT_EQ(pmset({"-a", "lowpowermode", "1"}).status, 0);
    const ToolRun shown = pmset({"-g"});
    ASSERT_EQ(shown.status, 0);
    EXPECT_TRUE(lineWith(shown.out, QStringLiteral("SleepDisabled")).contains(QLatin1Char('1')));
    EXPECT_EQ(lineWith(shown.out, QStringLiteral("hibernatemode")).simplified(), QStringLiteral("hibernatemode 25"));
    EXPECT_EQ(lineWith(shown.out, QStringLiteral(" sleep")).simplified(), QStringLiteral("sleep 0"));
    EXPECT_EQ(lineWith(shown.out, QStringLiteral("lowpowermode")).simplified(), QStringLiteral("lowpowermode 1"));
    EXPECT_TRUE(QFile::permissions(root.filePath(QStringLiteral("pmset.plist"))) & QFileDevice::ReadOther);
}

TEST_F(PmsetToolTest, SettingsThatCannotBeParsedAreShownAsDefaults) {
    // A million levels behind a quote that the parser does not honour (7 MB).
    QByteArray hidden = "<plist version=\"1.0\"><array a='>";
    for (int i = 0; i < 1'000'000; ++i)
        hidden += "<array>";
    hidden += "'></array></plist>";
    QFile file(root.filePath(QStringLiteral("pmset.plist")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hidden);
    file.close();
    const ToolRun shown = pmset({"-g"});
    EXPECT_EQ(shown.status, 0) << qPrintable(shown.err);
    EXPECT_FALSE(lineWith(shown.out, QStringLiteral("lowpowermode")).isEmpty()) << qPrintable(shown.out);
}

// As an unprivileged user: a command run as that user, for setting up what an attacker could.
int asNobody(const QStringList& command) {
    QStringList arguments{"--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    arguments += command;
    return QProcess::execute(QStringLiteral("/usr/bin/setpriv"), arguments);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a user could leave in root's way: the tool, run as root, neither
// writes through it nor hangs on it, and the root-owned file a link points at
// keeps its bytes and its mode.
TEST_F(PmsetToolTest, RootNeverWritesWhereAUserCanPointIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the tool runs as root against what an unprivileged user set up";
    QTemporaryDir scratch;
    ::chmod(QFile::encodeName(scratch.path()).constData(), 0755);
    const QString victim = scratch.filePath("victim");
    QFile secret(victim);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("root's own");
    secret.close();
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0600), 0);

    // A user's folder with the settings file linked to root's file: the old layout.
    const QString userFolder = scratch.filePath("user");
    QDir().mkpath(userFolder);
    ASSERT_EQ(::chown(QFile::encodeName(userFolder).constData(), 65534, 65534), 0);
    ASSERT_EQ(asNobody({"/bin/ln", "-s", victim, userFolder + "/pmset.plist"}), 0);
    ToolRun run = pmsetIn(userFolder, {"-a", "sleep", "0"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("not root's own")) << run.err.toStdString();

    // The folder itself a user's link to a folder of root's.
    const QString linkParent = scratch.filePath("links");
    QDir().mkpath(linkParent);
    ASSERT_EQ(::chown(QFile::encodeName(linkParent).constData(), 65534, 65534), 0);
    ASSERT_EQ(asNobody({"/bin/ln", "-s", scratch.path(), linkParent + "/system"}), 0);
    EXPECT_EQ(pmsetIn(linkParent + "/system", {"-a", "sleep", "0"}).status, 1);
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("pmset.plist")));

    // A FIFO where the folder should be.
    const QString fifoFolder = scratch.filePath("fifo-folder");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoFolder).constData(), 0666), 0);
    EXPECT_EQ(pmsetIn(fifoFolder, {"-a", "sleep", "0"}).status, 1);

    // Root's own folder with a link or a FIFO in the file's place: replaced, never followed or waited on.
    const QString rootFolder = scratch.filePath("root");
    QDir().mkpath(rootFolder);
    ASSERT_TRUE(QFile::link(victim, rootFolder + "/pmset.plist"));
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(pmsetIn(rootFolder, {"-a", "sleep", "0"}).status, 0);
    EXPECT_FALSE(QFileInfo(rootFolder + "/pmset.plist").isSymLink());
    QFile::remove(rootFolder + "/pmset.plist");
    ASSERT_EQ(::mkfifo(QFile::encodeName(rootFolder + "/pmset.plist").constData(), 0666), 0);
    const ToolRun shown = pmsetIn(rootFolder, {"-g"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_TRUE(lineWith(shown.out, QStringLiteral(" sleep")).contains(QLatin1Char('1'))) << "the defaults";
    EXPECT_EQ(pmsetIn(rootFolder, {"-a", "sleep", "0"}).status, 0);
    EXPECT_LT(elapsed.elapsed(), 20'000) << "a FIFO was waited on";
    struct stat written {};
    ASSERT_EQ(::lstat(QFile::encodeName(rootFolder + "/pmset.plist").constData(), &written), 0);
    EXPECT_TRUE(S_ISREG(written.st_mode));
    EXPECT_EQ(written.st_mode & 07777, 0644u);

    EXPECT_EQ(contents(victim), "root's own");
    struct stat kept {};
    ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0600u);
}

TEST_F(PmsetToolTest, TheLowPowerSettingIsNamedAfterTheModel) {
    const QString model = QStringLiteral("MacBookPro18,2");
    EXPECT_NE(pmset({"-a", "lowpowermode", "1"}, model).status, 0);
    ASSERT_EQ(pmset({"-a", "powermode", "1"}, model).status, 0);
    const ToolRun shown = pmset({"-g"}, model);
    EXPECT_EQ(lineWith(shown.out, QStringLiteral("powermode")).simplified(), QStringLiteral("powermode 1"));
    EXPECT_FALSE(shown.out.contains(QStringLiteral("lowpowermode")));
    EXPECT_NE(pmset({"-a", "powermode", "1"}).status, 0) << "other models know only lowpowermode";
}

TEST_F(PmsetToolTest, BadArgumentsChangeNothingAndSayWhy) {
    const QList<QStringList> bad = {
        {},
        {"-g", "extra"},
        {"-a"},
        {"-a", "sleep"},
        {"-a", "sleep", "-1"},
        {"-a", "hibernatemode", "7"},
        {"-a", "disablesleep", "1", "sleep", "x"},
        {"-a", "../../etc", "1"},
        {"--format"},
    };
    for (const auto& arguments : bad) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ToolRun run = pmset(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("pmset: ")));
    }
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("pmset.plist"))));
    const ToolRun sleep = pmset({"displaysleepnow"});
    EXPECT_EQ(sleep.status, 2) << "without a display nothing turns off";
    EXPECT_TRUE(sleep.err.startsWith(QStringLiteral("pmset: ")));
}

} // namespace
