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
} // namespace

XPCManager::XPCManager(Environment& env) : env_(env) {}

XPCManager::~XPCManager() {
    delete connection_.data();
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

ipc::Connection* XPCManager::nightShiftXPCConnection() {
    if (connection_ && connection_->isValid())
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
    if (!connection_)
        logError(QStringLiteral("Could not start %1: %2").arg(QLatin1String(kServiceName), error),
                 QStringLiteral("xpc"));
    return connection_;
}

std::shared_ptr<ZelVarnisXPCProtocol> XPCManager::proxy() {
    ipc::Connection* connection = nightShiftXPCConnection();
    if (!connection)
        return nullptr;
    return std::make_shared<ZelVarnisXPCProtocolProxy>(connection, [](const QString&) {});
}

qint64 XPCManager::serviceProcessId() const {
    return ipc::ServiceLauncher::processId(connection_);
}

} // namespace zv
