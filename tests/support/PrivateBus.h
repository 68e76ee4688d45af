#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

namespace zv::test {

// A dbus-daemon of the test's own, on a temporary configuration that lets
// every peer own any name and starts no services by itself: stands for the
// session or the system bus. Services the test needs are started with
// startService(). On destruction the services end first, then this process's
// connections close, then the daemon goes.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False when dbus-daemon is missing or did not start (the test skips);
    // error() says why.
    bool isRunning() const { return running_; }
    const QString& error() const { return error_; }
    const QString& address() const { return address_; }

    // This process's own connection to the bus.
    QDBusConnection connection() const;
    // A further connection of this process under its own unique name; each one
    // stands for a separate peer. It is closed with the bus: its users must be
    // gone by then.
    QDBusConnection connect(const QString& connectionName);

    // Starts a program on this bus and waits (running the event loop) until
    // it owns the name. The environment is the given one plus the bus address.
    bool startService(const QString& program, const QString& name, QProcessEnvironment environment);

    // Runs the event loop until the condition holds or the time is up;
    // answers the condition.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

private:
    bool start();

    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString connectionName_;
    QStringList connections_;
    QString error_;
    bool running_ = false;
    std::vector<std::unique_ptr<QProcess>> services_;
};

} // namespace zv::test
