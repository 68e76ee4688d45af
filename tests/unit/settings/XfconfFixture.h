/*
 * Runs a real xfconfd on a private session bus, with its user and system configuration folders
 * inside a temporary directory. SetUp skips the test when the private bus is not running or the
 * daemon is not executable at its fixed path. Channel files written with systemChannel must come
 * before startDaemon, because the daemon is started with that folder as its system configuration.
 * setFromOutside then changes properties over a connection of its own, apart from the one the code
 * under test uses.
 */
#pragma once

#include "tests/support/PrivateBus.h"
#include "tests/support/VirtualTime.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zv::test {

// The real Xfconf daemon on a private session bus, with its own configuration
// folders. Channels written into the system folder before start() are locked
// when they say so (locked="*").
struct XfconfFixture : ::testing::Test {
    static constexpr const char* kDaemon = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

    QTemporaryDir dir;
    PrivateBus bus;
    VirtualTime time;

    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << bus.error().toStdString();
        if (!QFileInfo(QString::fromLatin1(kDaemon)).isExecutable())
            GTEST_SKIP() << "xfconfd is not installed";
    }

    void systemChannel(const QString& name, const QByteArray& xml) {
        // This folder sits under the same system folder that startDaemon passes as
        // XDG_CONFIG_DIRS, and it holds one XML file per channel.
        const QString folder = dir.filePath(QStringLiteral("system/xfce4/xfconf/xfce-perchannel-xml"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/") + name + QStringLiteral(".xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
    }

    void startDaemon() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both XDG folders point inside the temporary directory, so the daemon reads only what the
        // test wrote there.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("user")));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("system")));
        ASSERT_TRUE(bus.startService(QString::fromLatin1(kDaemon), QStringLiteral("org.xfce.Xfconf"), environment))
            << bus.error().toStdString();
    }

    // Sets a property as another program would (xfconf-query, the settings manager).
    void setFromOutside(const QString& channel, const QString& property, const QVariant& value) {
        QDBusMessage message =
            QDBusMessage::createMethodCall("org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "SetProperty");
        message.setArguments({channel, property, QVariant::fromValue(QDBusVariant(value))});
        // The named connection is opened for this one call and closed right after it, so the
        // change reaches the daemon from a different client than bus.connection().
        const QDBusMessage reply = QDBusConnection::connectToBus(bus.address(), "zv-outside").call(message);
        QDBusConnection::disconnectFromBus("zv-outside");
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }
};

} // namespace zv::test
