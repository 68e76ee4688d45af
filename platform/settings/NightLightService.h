#pragma once

#include "platform/foundation/Cancellable.h"

#include <functional>
#include <memory>
#include <optional>

namespace zv {

// The service that tints the screens from the desktop's night light settings,
// where one runs (GNOME's colour daemon). Its "off until tomorrow" keeps the
// night light from tinting until the schedule's present stretch is over,
// without touching the schedule itself; the service ends it by itself then.
// Answers and change notices arrive on the main thread, never inside the
// call that asked, and none arrives after the facility is gone.
class NightLightService {
public:
    // Nothing when no service answered.
    using Answer = std::function<void(std::optional<bool> disabledUntilTomorrow)>;
    using Taken = std::function<void(bool taken)>;

    virtual ~NightLightService() = default;
    virtual void disabledUntilTomorrow(Answer done) = 0;
    virtual void setDisabledUntilTomorrow(bool disabled, Taken done) = 0;
    // Calls `changed` whenever the service's state changes, until the token goes.
    virtual Cancellable watch(std::function<void()> changed) = 0;

    // The session's colour daemon (GNOME's), asked on the session bus.
    static std::unique_ptr<NightLightService> createForSession();
};

} // namespace zv
