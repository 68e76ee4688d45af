/*
 * Checks that a failed screen lock explains itself in the chosen language. The first test calls
 * FreedesktopDesktopActions directly with a localization. The second runs the simulated osascript
 * with the lock script as a child, with the language set only in the application's preferences.
 * Every bus is unreachable and no locker program exists, so each lock method fails, and the joined
 * reasons are compared with German text. The English reasons listed below must not appear in the
 * child's output.
 */
#include "platform/desktop/AppleScriptTexts.h"
#include "platform/desktop/linux/FreedesktopDesktopActions.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;

namespace {

// What a failed lock says it tried: the product's own words in the user's
// language. (A D-Bus error's text stays as the service wrote it.)
const char* const kEnglishReasons[] = {"no session bus", "no system bus", "no screen locker program is installed"};

} // namespace

TEST(LockReasons, AFailedLockGivesItsOwnReasonsInTheChosenLanguage) {
    test::TestEnvironment env;
    env.localization().setCurrentLanguage(QStringLiteral("de"));
    // A socket path that does not exist gives a connection that never connects; it serves as both
    // the session bus and the system bus.
    QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/zv-bus"),
                                                            QStringLiteral("zv-lock-reasons"));
    ASSERT_FALSE(nowhere.isConnected());
    FreedesktopDesktopActions::Setup setup;
    setup.session = nowhere;
    setup.system = nowhere;
    // A single locker command with no arguments, whose program is not installed.
    setup.lockerCommands = {{QStringLiteral("/nonexistent/bin/xflock4")}};
    setup.lockReasonTexts = &env.localization();
    QtProcessRunner processes;
    FreedesktopDesktopActions desktop(processes, setup);
    QString error;
    EXPECT_FALSE(desktop.lockScreen(&error));
    // The reasons come in the order tried and are joined by "; ": each bus service is labelled
    // with its name, while the final locker reason has no label.
    EXPECT_EQ(error, QStringLiteral("org.freedesktop.ScreenSaver: kein Sitzungsbus; org.gnome.ScreenSaver: kein "
                                    "Sitzungsbus; logind: kein Systembus; kein Programm zum Sperren des Bildschirms "
                                    "installiert"));
    QDBusConnection::disconnectFromBus(QStringLiteral("zv-lock-reasons"));
}

// The simulated osascript, which the lock goes through, reads the language
// the application shows from the application's own preferences.
TEST(LockReasons, TheLockToolTellsItsReasonsInTheApplicationsLanguage) {
    // The block ends the store and its UserDefaults before the tool runs, so the child finds the
    // language in the preferences folder.
    QTemporaryDir root;
    const QString preferencesFolder = root.filePath(QStringLiteral("Preferences"));
    {
        PreferencesStore store(preferencesFolder);
        UserDefaults(store, QString::fromLatin1(test::TestEnvironment::kBundleIdentifier))
            .set(QStringLiteral("localization-current-language"), QStringLiteral("de"));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZELVARNIS_PREFERENCES_DIR"), preferencesFolder);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    // The session bus is disabled and the system bus points at a socket that does not exist, so
    // both fail. The offscreen platform means the child needs no display.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/zv-bus"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("ZELVARNIS_SIM_DESKTOP_LOG"));
    environment.remove(QStringLiteral("ZELVARNIS_BUNDLE_DIR"));
    // The child gets 20 s. The lock must fail with a non-zero exit status, and its reasons are
    // read from standard error.
    const ProcessResult result = QtProcessRunner().run(
        ProcessSpec{QDir(QString::fromUtf8(ZV_BUNDLE_DIR)).filePath(QStringLiteral("libexec/sim/osascript")),
                    {QStringLiteral("-e"), AppleScriptTexts::lockScreen()},
                    {},
                    environment},
        std::chrono::seconds(20));
    const QString said = QString::fromUtf8(result.standardError);
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_TRUE(said.contains(QLatin1String("org.freedesktop.ScreenSaver: kein Sitzungsbus"))) << qPrintable(said);
    EXPECT_TRUE(said.contains(QLatin1String("logind: kein Systembus"))) << qPrintable(said);
    // None of the English reasons may appear in the child's output.
    for (const char* english : kEnglishReasons)
        EXPECT_FALSE(said.contains(QLatin1String(english))) << qPrintable(said);
}
