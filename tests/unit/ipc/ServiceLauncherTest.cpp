/*
 * Checks that ServiceLauncher::launch starts a child whose standard input is the null device, and
 * that Qt logs no warning while the child's channels are set up. The child is a shell script that
 * writes the target of its descriptor 0 into a file. The test pumps the event loop and the virtual
 * scheduler until that file exists, then compares its contents.
 */
#include "platform/ipc/ServiceLauncher.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/ipc/SocketPump.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;
using namespace zv::ipc;

namespace {

// Global because a Qt message handler is a plain function. It is cleared before each use.
QStringList warnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug and info output is ignored. Warnings, criticals and fatals are all recorded.
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

// A service is started with nothing to read: a child that reads its stdin
// must see end of file, not a pipe nobody writes to, and Qt must accept the
// channel setup as given.
TEST(ServiceLauncher, TheServiceReadsTheNullDeviceAndItsSetupIsConsistent) {
    test::TestEnvironment env;
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("stdin"));
    const QString program = dir.filePath(QStringLiteral("service"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes to a .part name and then renames it, so the file the test waits for never
    // appears half written.
    script.write("#!/bin/sh\nreadlink /proc/self/fd/0 > '" + QFile::encodeName(report) + ".part'\nmv '" +
                 QFile::encodeName(report) + ".part' '" + QFile::encodeName(report) + "'\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    static const Interface none("None", {});

    warnings.clear();
    // The handler is installed only around launch and restored right after, so only messages from
    // the setup are counted.
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    QString error;
    Connection* connection = ServiceLauncher::launch(program, none, none, {}, env.scheduler(), &error);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(connection) << error.toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    // The child's report arrives asynchronously, so the test pumps both the real event loop and
    // the scheduler.
    EXPECT_TRUE(test::pumpUntil(env.scheduler(), [&] { return QFile::exists(report); }));
    QFile answer(report);
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    EXPECT_EQ(answer.readAll().trimmed(), QByteArray("/dev/null"));
    delete connection;
}

} // namespace
