#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace zv::test {
namespace {

int nextConnection = 0;

} // namespace

PrivateBus::PrivateBus() : connectionName_(QStringLiteral("zv-private-bus-%1").arg(++nextConnection)) {
    running_ = start();
}

bool PrivateBus::start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder: %1").arg(dir_.errorString());
        return false;
    }
    const QString configPath = dir_.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                     .arg(dir_.filePath(QStringLiteral("bus")))
                     .toUtf8());
    config.close();
    daemon_.start(program, {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) {
        error_ = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    QDeadlineTimer deadline(10000);
    while (!daemon_.canReadLine() && !deadline.hasExpired() && daemon_.state() == QProcess::Running)
        daemon_.waitForReadyRead(100);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        error_ =
            QStringLiteral("dbus-daemon gave no address: %1").arg(QString::fromUtf8(daemon_.readAllStandardError()));
        return false;
    }
    if (!connection().isConnected()) {
        error_ = QStringLiteral("cannot connect to %1").arg(address_);
        return false;
    }
    return true;
}

PrivateBus::~PrivateBus() {
    for (auto& service : services_) {
        service->terminate();
        if (!service->waitForFinished(5000)) {
            service->kill();
            service->waitForFinished(5000);
        }
    }
    for (const QString& name : connections_)
        QDBusConnection::disconnectFromBus(name);
    if (!address_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connection() const {
    return QDBusConnection::connectToBus(address_, connectionName_);
}

QDBusConnection PrivateBus::connect(const QString& connectionName) {
    connections_ << connectionName;
    return QDBusConnection::connectToBus(address_, connectionName);
}

bool PrivateBus::startService(const QString& program, const QString& name, QProcessEnvironment environment) {
    if (!isRunning())
        return false;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, {});
    if (!process->waitForStarted(5000)) {
        error_ = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    services_.push_back(std::move(process));
    QDBusConnection bus = connection();
    if (!waitUntil([&] { return bus.interface()->isServiceRegistered(name).value(); }, 10000)) {
        error_ = QStringLiteral("%1 never took the name %2").arg(program, name);
        return false;
    }
    return true;
}

bool PrivateBus::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace zv::test
