#include "Zel_Varnis/core/helper/XPCManager.h"

#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ipc/ServiceLauncher.h"

#include <QDir>
#include <mutex>

namespace zv {
namespace {
std::mutex sharedMutex;
std::unique_ptr<XPCManager> sharedInstance;

// The idle time named for development and tests, else the usual one.
std::chrono::milliseconds idleTimeoutFromEnvironment() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(XPCManager::kIdleTimeoutVariable, &ok);
    if (!ok || seconds < 1 || seconds > 600)
        return XPCManager::kIdleTimeout;
    return std::chrono::seconds(seconds);
}

// How long the end of the run waits for a service to finish what it was sent.
constexpr std::chrono::milliseconds kQuitWait{1'000};
} // namespace

XPCManager::XPCManager(Environment& env) : XPCManager(env, idleTimeoutFromEnvironment()) {}

XPCManager::XPCManager(Environment& env, std::chrono::milliseconds idleTimeout)
    : env_(env), idleTimeout_(idleTimeout) {}

XPCManager::~XPCManager() {
    if (idleTimer_)
        env_.scheduler->cancel(idleTimer_);
    // A change sent just before the end still reaches the system: the service
    // reads it before it sees the end, and is given a moment to apply it.
    if (connection_)
        ipc::ServiceLauncher::end(connection_, *this, *env_.scheduler, kEndGrace);
    ipc::ServiceLauncher::waitForEnded(*this, kQuitWait);
}

XPCManager& XPCManager::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance)
        sharedInstance = std::make_unique<XPCManager>(Environment::current());
    return *sharedInstance;
}

void XPCManager::resetShared() {
    std::lock_guard lock(sharedMutex);
    sharedInstance.reset();
}

bool XPCManager::isRunning() const {
    return connection_ && connection_->isValid();
}

ipc::Connection* XPCManager::nightShiftXPCConnection() {
    if (isRunning())
        return connection_;
    if (connection_)
        connection_->deleteLater();
    ipc::ConnectionOptions options;
    options.maxIncomingFrame = ZelVarnisXPCProtocol::kMaxFrame;
    options.maxOutgoingFrame = ZelVarnisXPCProtocol::kMaxFrame;
    QString error;
    const QString program = QDir(env_.bundle->executableDirectory()).filePath(QLatin1String(kExecutableName));
    connection_ = ipc::ServiceLauncher::launch(program, ZelVarnisXPCProtocol::emptyInterface(),
                                               ZelVarnisXPCProtocol::interface(), options, *env_.scheduler, &error);
    if (!connection_) {
        logError(QStringLiteral("Could not start %1: %2").arg(QLatin1String(kServiceName), error),
                 QStringLiteral("xpc"));
        return nullptr;
    }
    noteUse();
    return connection_;
}

void XPCManager::noteUse() {
    lastCall_ = env_.scheduler->clock().monotonic();
    if (!idleTimer_)
        armIdleCheck(idleTimeout_);
}

ipc::Connection* XPCManager::connectionForCall() {
    ipc::Connection* connection = nightShiftXPCConnection();
    if (connection)
        noteUse();
    return connection;
}

std::shared_ptr<ZelVarnisXPCProtocol> XPCManager::proxy(Start start) {
    if (start == Start::ifRunning ? !isRunning() : !nightShiftXPCConnection())
        return nullptr;
    QPointer<XPCManager> weakSelf(this);
    return std::make_shared<ZelVarnisXPCProtocolProxy>(
        [weakSelf]() -> ipc::Connection* { return weakSelf ? weakSelf->connectionForCall() : nullptr; },
        *env_.scheduler, ipc::Connection::ErrorHandler{});
}

qint64 XPCManager::serviceProcessId() const {
    return isRunning() ? ipc::ServiceLauncher::processId(connection_) : 0;
}

void XPCManager::armIdleCheck(std::chrono::milliseconds delay) {
    QPointer<XPCManager> weakSelf(this);
    idleTimer_ = env_.scheduler->after(delay, [weakSelf] {
        if (!weakSelf)
            return;
        weakSelf->idleTimer_ = 0;
        weakSelf->idleCheck();
    });
}

void XPCManager::idleCheck() {
    if (!isRunning())
        return;
    // Calls move the deadline on without touching the timer each time.
    const auto quiet = env_.scheduler->clock().monotonic() - lastCall_;
    if (quiet < idleTimeout_) {
        armIdleCheck(idleTimeout_ - quiet);
        return;
    }
    // A call still waiting for its answer (or for its time limit) holds the service.
    if (connection_->pendingCallCount() > 0) {
        armIdleCheck(idleTimeout_);
        return;
    }
    logDebug(QStringLiteral("%1 idle: letting it go").arg(QLatin1String(kServiceName)), QStringLiteral("xpc"));
    ipc::Connection* ending = connection_;
    connection_ = nullptr;
    ipc::ServiceLauncher::end(ending, *this, *env_.scheduler, kEndGrace);
}

} // namespace zv
