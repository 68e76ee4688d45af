#include "platform/foundation/Log.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// GIO reads its backend and the user's configuration folder once per process:
// the program, the service it starts and the gsettings tool share a fresh
// folder and the key-file backend, set before anything touches GSettings, so
// no test sees the real desktop's settings. Panel rows need a QApplication.
int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    zv::Log::setStandardErrorEnabled(qEnvironmentVariableIsSet("ZV_TEST_LOG"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
