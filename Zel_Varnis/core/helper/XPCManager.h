#pragma once

#include "platform/foundation/Scheduler.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/ZelVarnisXPCProtocol.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

namespace zv {

struct Environment;

// The application's client of the display-colour service. The service runs as
// a child process only while it is needed: the first call starts it, and once
// no call has been made for the idle time and none awaits its reply, the
// service is let go (it reads everything sent, sees the end and quits). The
// next call starts it again; a call is never sent to a service on its way out.
class XPCManager final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "studio.mornvale.ZelVarnis.ZelVarnisXPC";
    static constexpr const char* kExecutableName = "ZelVarnisXPC";
    static constexpr std::chrono::milliseconds kIdleTimeout{30'000};
    // How long a service that was let go may take to end before it is killed.
    static constexpr std::chrono::milliseconds kEndGrace{5'000};
    // Development and tests: another idle time, in whole seconds (1 to 600).
    static constexpr const char* kIdleTimeoutVariable = "ZELVARNIS_SERVICE_IDLE_SECONDS";

    // Whether asking for the proxy may start the service.
    enum class Start { whenNeeded, ifRunning };
    // Where a switch gets the service's proxy from: the shared client unless a test says otherwise.
    using ProxyProvider = std::function<std::shared_ptr<ZelVarnisXPCProtocol>(Start)>;
    static ProxyProvider sharedProxyProvider() {
        return [](Start start) { return shared().proxy(start); };
    }

    explicit XPCManager(Environment& env);
    XPCManager(Environment& env, std::chrono::milliseconds idleTimeout);
    ~XPCManager() override;

    // The single instance, made on first use on the current environment.
    static XPCManager& shared();
    // Ends the single instance and its service; for tests and the end of the run.
    static void resetShared();

    // The open connection to the service; starts the service when none is open.
    ipc::Connection* nightShiftXPCConnection();
    // The service's proxy; nothing when the service cannot be started (or, with
    // Start::ifRunning, when it does not run). Each call through it goes to the
    // service running at that moment, started again when needed. A message
    // that fails is dropped silently and its reply never comes.
    std::shared_ptr<ZelVarnisXPCProtocol> proxy(Start start = Start::whenNeeded);
    bool isRunning() const;
    // The running service's process id (0: none); for diagnostics and tests.
    qint64 serviceProcessId() const;
    std::chrono::milliseconds idleTimeout() const { return idleTimeout_; }

private:
    ipc::Connection* connectionForCall();
    void noteUse();
    void armIdleCheck(std::chrono::milliseconds delay);
    void idleCheck();

    Environment& env_;
    std::chrono::milliseconds idleTimeout_;
    QPointer<ipc::Connection> connection_;
    std::chrono::milliseconds lastCall_{0};
    TimerId idleTimer_ = 0;
};

} // namespace zv
