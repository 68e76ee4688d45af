#pragma once

#include "platform/ipc/linux/SessionBus.h"
#include "platform/settings/linux/XfconfStore.h"

#include <memory>

namespace zv {

// The desktop settings of a Linux session: GSettings keys through GIO, Xfconf
// properties through the session bus. GIO is loaded as a module when this is
// made; where it cannot be, GSettings keys are not available.
class LinuxDesktopSettings final : public DesktopSettings {
public:
    explicit LinuxDesktopSettings(Scheduler& scheduler, QDBusConnection sessionBus = SessionBus::connection());
    // With the GSettings store given (tests link it in).
    LinuxDesktopSettings(Scheduler& scheduler, QDBusConnection sessionBus, std::unique_ptr<DesktopSettings> gsettings);

    void read(const DesktopSettingKey& key, ResultHandler done) override;
    void write(const DesktopSettingKey& key, const QVariant& value, ResultHandler done) override;
    Cancellable watch(const DesktopSettingKey& key, ChangeHandler changed) override;

private:
    DesktopSettings& storeFor(const DesktopSettingKey& key);

    std::unique_ptr<DesktopSettings> gsettings_;
    XfconfStore xfconf_;
};

} // namespace zv
