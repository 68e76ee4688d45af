#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// GIO reads its backend and the user's configuration folder once per process:
// every test program gets a fresh folder and the key-file backend before
// anything touches GSettings, so no test sees the real desktop's settings.
int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    // A test that needs another backend runs this program again with it named.
    const QByteArray backend = qgetenv("ZV_TEST_GSETTINGS_BACKEND");
    qputenv("GSETTINGS_BACKEND", backend.isEmpty() ? QByteArray("keyfile") : backend);
    // Nothing here may reach the session bus of whoever runs the tests.
    if (!qEnvironmentVariableIsSet("ZV_TEST_SESSION_BUS_ADDRESS"))
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", qgetenv("ZV_TEST_SESSION_BUS_ADDRESS"));
    QCoreApplication app(argc, argv);
    zv::Log::setStandardErrorEnabled(qEnvironmentVariableIsSet("ZV_TEST_LOG"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
