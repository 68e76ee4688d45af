#pragma once

#include "Zel_Varnis/core/helper/XPCManager.h"
#include "platform/foundation/Cancellable.h"
#include "platform/ipc/ZelVarnisXPCProtocol.h"

#include <functional>
#include <memory>
#include <vector>

namespace zv {

class DesktopNightLight;

// Night Shift's questions and changes answered by the desktop's own night
// light in this process, so that reading the row starts no service and a read
// asked after a change sees it. Where the desktop has no night light, each
// call goes to the display-colour service as `start` allows. True Tone always
// goes to the service.
class DesktopNightShift final : public ZelVarnisXPCProtocol {
public:
    DesktopNightShift(std::shared_ptr<DesktopNightLight> nightLight, XPCManager::ProxyProvider service,
                      XPCManager::Start start);

    // The desktop's night light of this process in a desktop session with
    // desktop settings (one for every switch, so that their changes run in
    // order); nothing elsewhere.
    static std::shared_ptr<DesktopNightLight> sharedNightLight();
    // A provider that answers through the desktop's night light where
    // sharedNightLight has one, else `service` itself.
    static XPCManager::ProxyProvider providerFor(XPCManager::ProxyProvider service);
    // Calls `changed` on every change of the desktop's night light keys and of
    // the colour daemon's "off until tomorrow", in the same cases as
    // providerFor answers through it; else watches nothing.
    static std::vector<Cancellable> watch(const std::function<void()>& changed);

    void getNightShiftEnabledWithReply(BoolReply reply) override;
    void getAutoScheduleEnabledWithReply(BoolReply reply) override;
    void setAutoScheduleEnabled(bool enabled) override;
    void setNightShiftEnabled(bool enabled) override;
    void getTrueToneEnabledWithReply(BoolReply reply) override;
    void setTrueToneEnabled(bool enabled) override;
    void getTrueToneAvaiableWithReply(BoolReply reply) override;

private:
    std::shared_ptr<ZelVarnisXPCProtocol> service() const { return service_(start_); }
    // A change finishes even when the switch that asked goes meanwhile.
    void keepUntilDone();

    std::shared_ptr<DesktopNightLight> nightLight_;
    XPCManager::ProxyProvider service_;
    XPCManager::Start start_;
};

} // namespace zv
