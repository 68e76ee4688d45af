#include "platform/foundation/Log.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

// The entry point of the tests that need a real X server: it starts its own
// Xvfb on a free display before the application connects to it, and stops it
// at the end. Without Xvfb the tests skip (XVFB_UNAVAILABLE is set).
int main(int argc, char** argv) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    QProcess server;
    bool haveDisplay = false;
    if (!xvfb.isEmpty()) {
        // Xvfb picks a free display itself and writes its number to standard
        // output once it accepts connections, so parallel test programs never
        // collide. Give up after a generous bound.
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
        QByteArray number;
        QDeadlineTimer deadline(15000);
        if (server.waitForStarted(5000)) {
            while (!number.contains('\n') && !deadline.hasExpired() && server.state() == QProcess::Running) {
                server.waitForReadyRead(100);
                number += server.readAllStandardOutput();
            }
        }
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (ok) {
            qputenv("DISPLAY", QStringLiteral(":%1").arg(display).toLatin1());
            haveDisplay = true;
        } else if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(2000);
        }
    }
    if (!haveDisplay)
        qputenv("XVFB_UNAVAILABLE", "1");
    qputenv("QT_QPA_PLATFORM", haveDisplay ? "xcb" : "offscreen");
    // Without a session bus, Qt (asking for a D-Bus tray) would autolaunch one
    // on this display that outlives the tests; a test that needs a bus brings
    // its own and names it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");

    int result = 0;
    {
        QApplication app(argc, argv);
        zv::Log::setStandardErrorEnabled(qEnvironmentVariableIsSet("ZV_TEST_LOG"));
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (haveDisplay) {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
    }
    return result;
}
