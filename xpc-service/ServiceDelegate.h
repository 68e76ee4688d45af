#pragma once

#include "platform/ipc/Connection.h"

#include <QString>

namespace zv {

// Accepts every connection of the display-colour service and gives each its
// own service object, which lives as long as the connection.
class ServiceDelegate {
public:
    explicit ServiceDelegate(QString stateDirectory) : stateDirectory_(std::move(stateDirectory)) {}
    bool shouldAcceptNewConnection(ipc::Connection* connection);

private:
    QString stateDirectory_;
};

} // namespace zv
