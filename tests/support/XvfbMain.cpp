#include "platform/foundation/Log.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

// The entry point of the tests that need a real X server: it starts its own
// Xvfb on a free display before the application connects to it, and stops it
// at the end. Without Xvfb the tests skip (XVFB_UNAVAILABLE is set).
int main(int argc, char** argv) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    QProcess server;
    bool haveDisplay = false;
    if (!xvfb.isEmpty()) {
        for (int display = 91; display < 140 && !haveDisplay; ++display) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
            if (QFileInfo::exists(socket) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
                continue;
            server.start(xvfb, {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!server.waitForStarted(5000))
                break;
            // Ready once its socket exists; give up after a generous bound.
            QDeadlineTimer deadline(10000);
            while (!QFileInfo::exists(socket) && !deadline.hasExpired() && server.state() == QProcess::Running)
                QThread::msleep(20);
            if (QFileInfo::exists(socket)) {
                qputenv("DISPLAY", QStringLiteral(":%1").arg(display).toLatin1());
                haveDisplay = true;
            } else {
                server.kill();
                server.waitForFinished(2000);
            }
        }
    }
    if (!haveDisplay)
        qputenv("XVFB_UNAVAILABLE", "1");
    qputenv("QT_QPA_PLATFORM", haveDisplay ? "xcb" : "offscreen");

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
