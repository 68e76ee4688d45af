/*
 * Tests how PrivilegedHelperManager decides whether the helper is installed, installs it through
 * pkexec, and logs helper output. Version checks talk over a socket in a temporary directory to an
 * in-process Helper that reports a chosen version. Installation runs against either the
 * environment's fake process runner, which is given a canned pkexec result, or real shell scripts
 * that stand in for pkexec. Every answer arrives through the scheduler, so each test pumps it
 * until the callback fires and then a little longer to catch a second call.
 */
#include "Zel_Varnis/core/helper/PrivilegedHelperManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "privileged-helper/Helper.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/helper/ManualProcessRunner.h"
#include "tests/unit/ipc/SocketPump.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace zv;
using zv::test::pumpBriefly;
using zv::test::pumpUntil;

namespace {

// The fixture builds a fresh helper and manager per test. The manager's settings name the same
// socket path that serveHelper listens on.
class PrivilegedHelperManagerTest : public ::testing::Test {
protected:
    // An in-process helper that answers with the given version.
    void serveHelper(const QString& version) {
        // Both checks are replaced with ones that accept every peer, so only the version reported
        // through the bundle info key decides the outcome.
        Helper::Checks checks;
        checks.checkCodeSigning = [](const ipc::PeerCredentials&, const std::atomic<bool>&) { return true; };
        checks.isAdministrator = [](qint64) { return true; };
        helper = std::make_unique<Helper>(env.env(), QVariantMap{{"CFBundleShortVersionString", version}}, checks);
        QString error;
        // An ASSERT here only leaves serveHelper, so a failed listen still lets the calling test
        // carry on.
        ASSERT_TRUE(helper->listener().listen(socket(), &error)) << error.toStdString();
    }
    std::unique_ptr<PrivilegedHelperManager> makeManager() {
        return std::make_unique<PrivilegedHelperManager>(
            env.env(), PrivilegedHelperManager::Settings{socket(), env.tempPath(QStringLiteral("system"))});
    }
    QString socket() const { return env.tempPath(QStringLiteral("helper.sock")); }
    // Returns nullopt if the callback never runs before pumpUntil gives up. The extra brief pump
    // followed by the count check makes a duplicate answer fail the test.
    std::optional<bool> check(PrivilegedHelperManager& manager) {
        std::optional<bool> result;
        int calls = 0;
        manager.checkHelperInstalled([&](bool installed) {
            result = installed;
            ++calls;
        });
        EXPECT_TRUE(pumpUntil(env.scheduler(), [&] { return calls > 0; }));
        pumpBriefly(env.scheduler());
        EXPECT_EQ(calls, 1);
        return result;
    }

    QtProcessRunner realProcesses; // outlives the environment that may point at it
    test::TestEnvironment env;
    std::unique_ptr<Helper> helper;
};

TEST_F(PrivilegedHelperManagerTest, InstalledOnlyWhenTheVersionEqualsTheBundledCopyExactly) {
    // Only an exact match with the bundled "1.29" counts. The newer "1.30" and the shorter "1.2"
    // both fail, so the comparison is neither numeric, nor ordered, nor by prefix.
    const std::pair<const char*, bool> cases[] = {{"1.29", true}, {"1.30", false}, {"1.2", false}, {"0", false}};
    for (const auto& [version, installed] : cases) {
        SCOPED_TRACE(version);
        serveHelper(QString::fromLatin1(version));
        auto manager = makeManager();
        EXPECT_EQ(manager->bundledHelperVersion(), std::optional<QString>(QStringLiteral("1.29")));
        LogCapture log;
        EXPECT_EQ(check(*manager), std::optional<bool>(installed));
        EXPECT_EQ(manager->helperIsInstalled(), installed);
        // The logged answer is the boolean as 1 or 0, for example "Is Helper Installed? 1" for the
        // "1.29" case.
        EXPECT_TRUE(log.contains(QStringLiteral("Is Helper Installed? %1").arg(installed ? 1 : 0)));
        // Both are dropped before the next iteration serves a new helper on the same socket path.
        manager.reset();
        helper.reset();
    }
}

// No helper is served here, so every connection attempt fails.
TEST_F(PrivilegedHelperManagerTest, AMissingHelperPublishesFalseAndLogsTheFailureOnce) {
    auto manager = makeManager();
    // This pump drains the answer to the check made at construction, so the capture below counts
    // only the explicit check.
    pumpBriefly(env.scheduler()); // the check at construction
    LogCapture log;
    EXPECT_EQ(check(*manager), std::optional<bool>(false));
    // Exactly one close line is logged per failed check.
    EXPECT_EQ(log.count(QStringLiteral("Helper connection was closed with error: ")), 1);

    // A command through a proxy without an error handler is dropped after the log line.
    int replies = 0;
    // The proxy call opens another connection that fails too. That adds a second close line, and
    // the reply block is never called.
    manager->remoteHelper()->enableLowPowerModeWithCompletion([&](int) { ++replies; });
    ASSERT_TRUE(pumpUntil(env.scheduler(),
                          [&] { return log.count(QStringLiteral("Helper connection was closed with error: ")) == 2; }));
    EXPECT_EQ(replies, 0);
}

// A bundled copy that carries no version information yields false before any connection is tried,
// even though a helper with the matching version is being served.
TEST_F(PrivilegedHelperManagerTest, ABundledCopyWithoutVersionPublishesFalseWithoutConnecting) {
    // The copy is only a script header at the file name the manager expects, inside a temporary
    // bundle.
    QDir().mkpath(env.tempPath(QStringLiteral("bundle/bin")));
    QFile copy(env.tempPath(QStringLiteral("bundle/bin/studio.mornvale.ZelVarnis.PrivilegedHelper")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("#!/bin/sh\n");
    copy.close();
    Bundle bundle(env.tempPath(QStringLiteral("bundle")));
    // The environment keeps only a pointer to this local bundle. The manager is declared after the
    // bundle, so it is destroyed first.
    env.env().bundle = &bundle;
    serveHelper(QStringLiteral("1.29"));
    LogCapture log;
    auto manager = makeManager();
    EXPECT_EQ(check(*manager), std::optional<bool>(false));
    // No connection reached the helper, and no close line was logged.
    EXPECT_TRUE(helper->connections().empty());
    EXPECT_FALSE(log.contains(QStringLiteral("Helper connection was closed")));
}

TEST_F(PrivilegedHelperManagerTest, BlessingRunsTheInstallModeAsAdministratorWithoutWaiting) {
    serveHelper(QStringLiteral("1.29"));
    auto manager = makeManager();
    // Each bless call installs a canned pkexec result in the fake runner, starts blessHelper and
    // checks that the answer is not given synchronously. It also checks that the runner's last
    // request went through start, not the blocking run. If pumping gives up, the default
    // BlessResult is returned.
    const auto bless = [&](ProcessResult pkexec) {
        env.processes().setResult(QStringLiteral("/usr/bin/pkexec"), std::move(pkexec));
        std::optional<HelperInstaller::BlessResult> outcome;
        manager->blessHelper([&](const HelperInstaller::BlessResult& result) { outcome = result; });
        EXPECT_FALSE(outcome) << "the answer comes from the event loop, never from inside the call";
        EXPECT_FALSE(env.processes().wasSynchronous.back());
        EXPECT_TRUE(pumpUntil(env.scheduler(), [&] { return outcome.has_value(); }));
        return outcome.value_or(HelperInstaller::BlessResult{});
    };
    // Three failures are covered. A status of 2 reports pkexec's standard error with the trailing
    // newline stripped. A set second flag with status 0 gives the localized unknown-failure text.
    // A false first flag means the process never started and gives an install hint instead of the
    // execvp text.
    const struct {
        ProcessResult pkexec;
        bool installed;
        std::optional<QString> error;
    } cases[] = {
        {{true, false, false, 2, {}, "another signer\n", {}}, false, QStringLiteral("another signer")},
        {{true, true, false, 0, {}, {}, {}}, false, env.localization().localized("install-helper.failed-unknown")},
        // pkexec missing: the alert names what to install, not "execvp: No such file or directory".
        {{false, false, false, -1, {}, {}, QStringLiteral("execvp: No such file or directory")},
         false,
         QStringLiteral("Installing the helper needs polkit's pkexec, which could not be started. Install the "
                        "package \u201cpkexec\u201d and try again.")},
    };
    for (const auto& c : cases) {
        const HelperInstaller::BlessResult result = bless(c.pkexec);
        EXPECT_EQ(result.installed, c.installed);
        EXPECT_EQ(result.error, c.error);
    }
    // These are the arguments of the last pkexec request, which was the failed-to-start case. The
    // first four are the agent flag, the bundled helper's path under ZV_BUNDLE_DIR, --install and
    // --app.
    const ProcessSpec& asked = env.processes().started.back();
    EXPECT_EQ(asked.arguments.mid(0, 4),
              (QStringList{"--disable-internal-agent",
                           QStringLiteral(ZV_BUNDLE_DIR "/bin/studio.mornvale.ZelVarnis.PrivilegedHelper"), "--install",
                           "--app"}));

    // A successful installation replaces the manager's connection and invalidates the old one.
    QPointer<ipc::Connection> old = manager->helperConnection();
    const HelperInstaller::BlessResult installed = bless({true, false, false, 0, {}, {}, {}});
    EXPECT_TRUE(installed.installed);
    EXPECT_FALSE(installed.error);
    EXPECT_FALSE(old->isValid()) << "the old connection is invalidated";
    ipc::Connection* fresh = manager->helperConnection();
    EXPECT_NE(fresh, old.data());
    // Pumping lets the old connection's invalidation run. The manager must still hold the new
    // connection afterwards.
    pumpBriefly(env.scheduler());
    EXPECT_EQ(manager->helperConnection(), fresh) << "the old connection's end leaves the new one alone";
}

// Stand-ins for pkexec that end as the real one does in each failure, and
// speak the language their environment asks for as pkexec's message catalogue
// does; the alert's text says what happened and what to do, never pkexec's
// own words, whatever language the user reads.
TEST_F(PrivilegedHelperManagerTest, EachFailedInstallationSaysWhatHappenedInTheUsersWords) {
    env.env().processes = &realProcesses;
    // The expected error text is localized once per key through the environment, independent of
    // the process locale set below.
    const auto localized = [&](const char* key) { return env.localization().localized(QLatin1String(key)); };
    // gettext's choice: LC_ALL, then LC_MESSAGES, then LANG; LANGUAGE only outside the C locale.
    const QByteArray say = "say() {\n"
                           "  locale=\"${LC_ALL:-${LC_MESSAGES:-$LANG}}\"\n"
                           "  case \"$locale\" in C|POSIX|'') echo \"$1\" >&2; return;; esac\n"
                           "  case \"${LANGUAGE:-$locale}\" in de*) echo \"$2\" >&2;; *) echo \"$1\" >&2;; esac\n"
                           "}\n";
    const struct {
        const char* name;
        const char* script; // the stand-in's shell body; none: no pkexec at all
        const char* key;
    } cases[] = {
        {"missing", nullptr, "install-helper.pkexec-missing"},
        {"dismissed",
         "say 'Error executing command as another user: Request dismissed' "
         "'Fehler beim Ausführen des Befehls als anderer Benutzer: Anfrage abgelehnt'; exit 126",
         "install-helper.refused"},
        {"no agent",
         "say 'Error executing command as another user: No authentication agent found.' "
         "'Fehler beim Ausführen des Befehls als anderer Benutzer: Kein Legitimationsvermittler gefunden.'; exit 127",
         "install-helper.no-agent"},
        {"no polkit",
         "say 'Error getting authority: Error initializing authority: Could not connect: No such file or directory' "
         "'Fehler beim Ermitteln der Legitimierung: Verbindung fehlgeschlagen'; exit 127",
         "install-helper.no-polkit"},
        {"refused",
         "say 'Error executing command as another user: Not authorized' "
         "'Fehler beim Ausführen des Befehls als anderer Benutzer: Nicht berechtigt'; "
         "say 'This incident has been reported.' 'Dieser Vorfall wurde gemeldet.'; exit 127",
         "install-helper.not-authorized"},
        {"no systemd", "echo 'systemctl daemon-reload failed: System has not been booted with systemd' >&2; exit 6",
         "install-helper.no-systemd"},
        // Without a graphical agent, a pkexec that may ask on the terminal never ends.
        {"terminal",
         "[ \"$1\" = --disable-internal-agent ] || exec sleep 30; "
         "say 'Error executing command as another user: No authentication agent found.' "
         "'Fehler beim Ausführen des Befehls als anderer Benutzer: Kein Legitimationsvermittler gefunden.'; exit 127",
         "install-helper.no-agent"},
    };
    // Empty values are unset rather than set empty (see the loop below). The third locale leaves
    // LC_ALL unset, so LANG decides.
    const struct {
        const char* name;
        QList<std::pair<const char*, const char*>> variables;
    } locales[] = {
        {"English", {{"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.UTF-8"}, {"LANGUAGE", ""}}},
        {"German", {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de"}}},
        {"German by LANG alone", {{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:en"}}},
    };
    // qgetenv returns a null array for an unset variable. That lets the guard tell "unset" from
    // "set to empty" when restoring, including after an ASSERT leaves the test early.
    QList<std::pair<QByteArray, QByteArray>> kept;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        kept.append({name, qgetenv(name)});
    const auto restore = qScopeGuard([&] {
        for (const auto& [name, value] : kept)
            value.isNull() ? qunsetenv(name.constData()) : qputenv(name.constData(), value);
    });
    for (const auto& locale : locales) {
        SCOPED_TRACE(locale.name);
        // None of the locales set LC_MESSAGES, and the say function reads it before LANG. A value
        // inherited from the outer environment would otherwise pick the language.
        qunsetenv("LC_MESSAGES");
        for (const auto& [name, value] : locale.variables)
            *value ? qputenv(name, value) : qunsetenv(name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The script path is unique per case, for example "pkexec-no-agent" for "no agent". In
            // the missing case no file is written, so the path names nothing.
            const QString pkexec =
                env.tempPath(QStringLiteral("pkexec-%1").arg(QString::fromLatin1(c.name).replace(' ', '-')));
            if (c.script) {
                QFile tool(pkexec);
                ASSERT_TRUE(tool.open(QIODevice::WriteOnly | QIODevice::Truncate));
                tool.write(QByteArray("#!/bin/sh\n") + say + c.script + "\n");
                tool.close();
                // The owner-only execute bit is what lets the runner start the script.
                tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            }
            PrivilegedHelperManager manager(
                env.env(), PrivilegedHelperManager::Settings{socket(), env.tempPath(QStringLiteral("system")), pkexec});
            std::optional<HelperInstaller::BlessResult> outcome;
            manager.blessHelper([&](const HelperInstaller::BlessResult& result) { outcome = result; });
            ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return outcome.has_value(); }));
            EXPECT_FALSE(outcome->installed);
            // The expected key depends only on the case, so English and German output from pkexec
            // must map to the same alert.
            EXPECT_EQ(outcome->error, localized(c.key));
        }
    }
}

// logWithStdOut with an empty string logs nothing. Standard error is logged with the class name
// and "stdErr" as prefix.
TEST_F(PrivilegedHelperManagerTest, HelperOutputIsLoggedUnlessEmpty) {
    auto manager = makeManager();
    LogCapture log;
    manager->logWithStdOut(QString());
    manager->logWithStdErr(QStringLiteral("warning"));
    EXPECT_FALSE(log.contains(QStringLiteral("stdOut")));
    EXPECT_TRUE(log.contains(QStringLiteral("PrivilegedHelperManager: stdErr: warning")));
}

} // namespace
