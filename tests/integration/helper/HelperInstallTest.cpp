#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kLabel = QStringLiteral("studio.mornvale.ZelVarnis.PrivilegedHelper");

// The helper's install mode, run directly (as pkexec would, minus the
// authentication) into a temporary root with a systemctl that only records.
class HelperInstallTest : public ::testing::Test {
protected:
    HelperInstallTest() {
        QFile tool(systemctl());
        tool.open(QIODevice::WriteOnly);
        tool.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(dir.filePath("systemctl.log")).toUtf8());
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString systemctl() const { return dir.filePath(QStringLiteral("systemctl")); }
    QString root() const { return dir.filePath(QStringLiteral("root")); }
    QString read(const QString& relative) const {
        QFile file(QDir(root()).filePath(relative));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int install(const QString& app, QString* errorOutput) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVARNIS_INSTALL_ROOT"), root());
        environment.insert(QStringLiteral("ZELVARNIS_SYSTEMCTL"), systemctl());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ZV_HELPER_PATH),
                      {"--install", "--app", app, "--system-root", "/home/someone/.local/state/zelvarnis/system"});
        EXPECT_TRUE(process.waitForFinished(60'000));
        *errorOutput = QString::fromUtf8(process.readAllStandardError());
        return process.exitCode();
    }
    QTemporaryDir dir;
};

TEST_F(HelperInstallTest, InstallsTheHelperAndEnablesItsSocketForAnApplicationOfTheSameSigner) {
    QString error;
    ASSERT_EQ(install(QStringLiteral(ZV_APP_PATH), &error), 0) << error.toStdString();
    const QFileInfo helper(QDir(root()).filePath("usr/local/libexec/zelvarnis/" + kLabel));
    EXPECT_TRUE(helper.isExecutable());
    EXPECT_TRUE(QFileInfo(QDir(root()).filePath("usr/local/libexec/zelvarnis/sim/pmset")).isExecutable());
    EXPECT_TRUE(read("etc/systemd/system/" + kLabel + ".socket")
                    .contains("ListenStream=/run/studio.mornvale.ZelVarnis.PrivilegedHelper.sock\n"));
    const QString service = read("etc/systemd/system/" + kLabel + ".service");
    EXPECT_TRUE(service.contains("ExecStart=/usr/local/libexec/zelvarnis/" + kLabel + "\n")) << service.toStdString();
    EXPECT_TRUE(service.contains("User=root\n"));
    QFile log(dir.filePath("systemctl.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), "daemon-reload\nenable --now " + kLabel + ".socket\n");
}

TEST_F(HelperInstallTest, RefusesAnApplicationOfAnotherSignerAndInstallsNothing) {
    const std::pair<const char*, QString> apps[] = {
        {"other signer", QStringLiteral(ZV_CLIENT_DIR "/helper_test_client_other")},
        {"unsigned", QStringLiteral(ZV_CLIENT_DIR "/helper_test_client_unsigned")},
    };
    for (const auto& [name, app] : apps) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_EQ(install(app, &error), 2);
        EXPECT_TRUE(error.contains("not authorized to install the helper")) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(root()));
    }
    QString error;
    EXPECT_EQ(install(QStringLiteral("relative/path"), &error), 64);
}

TEST_F(HelperInstallTest, RefusesAPowerToolOfAnotherSigner) {
    // A bundle whose helper is ours but whose pmset is not.
    const QDir bundle(dir.filePath(QStringLiteral("bundle")));
    QDir().mkpath(bundle.filePath(QStringLiteral("bin")));
    QDir().mkpath(bundle.filePath(QStringLiteral("libexec/sim")));
    const QString helper = bundle.filePath("bin/" + kLabel);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZV_HELPER_PATH), helper));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZV_CLIENT_DIR "/helper_test_client_other"),
                            bundle.filePath(QStringLiteral("libexec/sim/pmset"))));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZELVARNIS_INSTALL_ROOT"), root());
    environment.insert(QStringLiteral("ZELVARNIS_SYSTEMCTL"), systemctl());
    process.setProcessEnvironment(environment);
    process.start(helper, {"--install", "--app", QStringLiteral(ZV_APP_PATH), "--system-root", "/var/empty"});
    ASSERT_TRUE(process.waitForFinished(60'000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().contains("power-management tool is not of the helper's signer"));
    EXPECT_FALSE(QFileInfo::exists(root()));
}

} // namespace

namespace {

// A systemctl that fails takes the installation back: what it made is gone,
// what it replaced (an older helper's unit) is as it was, and systemd is told.
TEST_F(HelperInstallTest, AFailedInstallationTakesBackWhatItPutInPlace) {
    const struct {
        const char* name;
        const char* systemctl; // the shell body of the stand-in
        int status;
        const char* error;
    } cases[] = {
        {"enable fails", "[ \"$1\" = enable ] && { echo 'Failed to enable unit: Access denied' >&2; exit 1; }; exit 0",
         5, "Access denied"},
        {"no systemd",
         "echo 'System has not been booted with systemd as init system (PID 1). Can'\\''t operate.' >&2; exit 1", 6,
         "not been booted with systemd"},
    };
    const QString socketUnit = "etc/systemd/system/" + kLabel + ".socket";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool upgrade : {false, true}) {
            SCOPED_TRACE(upgrade ? "over an older installation" : "first installation");
            QDir(root()).removeRecursively();
            QFile::remove(dir.filePath("systemctl.log"));
            if (upgrade) {
                ASSERT_TRUE(QDir().mkpath(QDir(root()).filePath("etc/systemd/system")));
                QFile old(QDir(root()).filePath(socketUnit));
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("[Socket]\nListenStream=/run/older.sock\n");
            }
            QFile tool(systemctl());
            ASSERT_TRUE(tool.open(QIODevice::WriteOnly | QIODevice::Truncate));
            tool.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n%2\n")
                           .arg(dir.filePath("systemctl.log"), QString::fromLatin1(c.systemctl))
                           .toUtf8());
            tool.close();
            QString error;
            EXPECT_EQ(install(QStringLiteral(ZV_APP_PATH), &error), c.status);
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
            if (upgrade) {
                EXPECT_EQ(read(socketUnit), "[Socket]\nListenStream=/run/older.sock\n");
                EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath("usr")));
                EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath("var")));
                EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath("etc/systemd/system/" + kLabel + ".service")));
            } else {
                EXPECT_FALSE(QFileInfo::exists(root())) << "nothing of the installation is left";
            }
        }
    }
    const auto systemctlLog = [&] {
        QFile log(dir.filePath("systemctl.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    EXPECT_EQ(systemctlLog(), "daemon-reload\n") << "without systemd nothing more is asked";
    // A reload that worked is followed by one more once the units are gone.
    QDir(root()).removeRecursively();
    QFile::remove(dir.filePath("systemctl.log"));
    QFile tool(systemctl());
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tool.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n[ \"$1\" = enable ] && exit 1; exit 0\n")
                   .arg(dir.filePath("systemctl.log"))
                   .toUtf8());
    tool.close();
    QString error;
    EXPECT_EQ(install(QStringLiteral(ZV_APP_PATH), &error), 5);
    EXPECT_EQ(systemctlLog(), "daemon-reload\nenable --now " + kLabel + ".socket\ndaemon-reload\n");
}

} // namespace
