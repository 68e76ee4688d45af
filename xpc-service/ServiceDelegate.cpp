/*
 * Accepts every connection and gives it a fresh service object bound to the shared state directory
 * and night light.
 */
#include "xpc-service/ServiceDelegate.h"

#include "xpc-service/ZelVarnisXPC.h"

#include <memory>

namespace zv {

bool ServiceDelegate::shouldAcceptNewConnection(ipc::Connection* connection) {
    auto service = std::make_shared<ZelVarnisXPC>(stateDirectory_, nightLight_);
    // The handler's captured copy keeps the service object alive after this method returns, for as
    // long as the connection keeps the handler.
    connection->setExportedHandler(
        [service](const ipc::SelectorSpec& spec, const QJsonValue& argument, ipc::Connection::Reply reply) {
            ZelVarnisXPCProtocol::handler (*service)(spec, argument, std::move(reply));
        });
    return true;
}

} // namespace zv
