#include "Zel_Varnis/switches/system/RemoteHelperSource.h"

#include "Zel_Varnis/core/helper/PrivilegedHelperManager.h"
#include "platform/Environment.h"

namespace zv {

namespace {

class SharedManagerSource final : public RemoteHelperSource {
public:
    std::shared_ptr<HelperProtocol> remoteHelper() override { return PrivilegedHelperManager::shared().remoteHelper(); }
    void checkHelperInstalled(std::function<void(bool)> completion) override {
        PrivilegedHelperManager::shared().checkHelperInstalled(std::move(completion));
    }
};

} // namespace

RemoteHelperSource& RemoteHelperSource::sharedManager() {
    static SharedManagerSource shared;
    return shared;
}

RemoteHelperSource& RemoteHelperSource::of(Environment& env) {
    return env.require<RemoteHelperSource>();
}

} // namespace zv
