#pragma once

#include <functional>
#include <memory>

namespace zv {

struct Environment;
class HelperProtocol;

// Where the power switches reach the privileged helper: its proxy (nothing
// when there is no connection) and whether the installed copy is current.
// The application provides the shared helper manager's; tests their own.
class RemoteHelperSource {
public:
    virtual ~RemoteHelperSource() = default;
    virtual std::shared_ptr<HelperProtocol> remoteHelper() = 0;
    // The completion runs once, later, on the main thread.
    virtual void checkHelperInstalled(std::function<void(bool installed)> completion) = 0;

    static RemoteHelperSource& of(Environment& env);
    // The one answered by the shared helper manager.
    static RemoteHelperSource& sharedManager();
};

} // namespace zv
