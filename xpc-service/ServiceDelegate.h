#pragma once

#include "platform/ipc/Connection.h"

#include <QString>

namespace zv {

class DesktopNightLight;

// Accepts every connection of the display-colour service and gives each its
// own service object, which lives as long as the connection.
class ServiceDelegate {
public:
    // nightLight (may be null) must outlive every connection.
    explicit ServiceDelegate(QString stateDirectory, DesktopNightLight* nightLight = nullptr)
        : stateDirectory_(std::move(stateDirectory)), nightLight_(nightLight) {}
    bool shouldAcceptNewConnection(ipc::Connection* connection);

private:
    QString stateDirectory_;
    DesktopNightLight* nightLight_;
};

} // namespace zv
