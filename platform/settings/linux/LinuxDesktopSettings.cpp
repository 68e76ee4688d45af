#include "platform/settings/linux/LinuxDesktopSettings.h"

#include "platform/foundation/BackendModule.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"

namespace zv {
namespace {

// Answers every GSettings key as not available, with the reason GIO could not be loaded.
class UnavailableSettings final : public DesktopSettings {
public:
    UnavailableSettings(Scheduler& scheduler, QString why) : scheduler_(scheduler), why_(std::move(why)) {}
    void read(const DesktopSettingKey&, ResultHandler done) override { answer(std::move(done)); }
    void write(const DesktopSettingKey&, const QVariant&, ResultHandler done) override { answer(std::move(done)); }
    Cancellable watch(const DesktopSettingKey&, ChangeHandler) override { return {}; }

private:
    void answer(ResultHandler done) {
        std::weak_ptr<bool> alive = alive_;
        scheduler_.post([alive, done = std::move(done), why = why_] {
            if (!alive.expired() && done)
                done({SettingStatus::notAvailable, {}, why});
        });
    }
    Scheduler& scheduler_;
    QString why_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<DesktopSettings> loadGSettings(Scheduler& scheduler) {
    QString why;
    if (auto store = BackendModule::make<DesktopSettings>(QStringLiteral("gsettings"), "zv_gsettings_store_new", &why,
                                                          scheduler))
        return store;
    why = QStringLiteral("GSettings cannot be reached: %1").arg(why);
    logError(why, QStringLiteral("settings"));
    return std::make_unique<UnavailableSettings>(scheduler, why);
}

} // namespace

LinuxDesktopSettings::LinuxDesktopSettings(Scheduler& scheduler, QDBusConnection sessionBus)
    : LinuxDesktopSettings(scheduler, std::move(sessionBus), loadGSettings(scheduler)) {}

LinuxDesktopSettings::LinuxDesktopSettings(Scheduler& scheduler, QDBusConnection sessionBus,
                                           std::unique_ptr<DesktopSettings> gsettings)
    : gsettings_(std::move(gsettings)), xfconf_(std::move(sessionBus), scheduler) {}

DesktopSettings& LinuxDesktopSettings::storeFor(const DesktopSettingKey& key) {
    if (key.source == SettingsSource::xfconf)
        return xfconf_;
    return *gsettings_;
}

void LinuxDesktopSettings::read(const DesktopSettingKey& key, ResultHandler done) {
    storeFor(key).read(key, std::move(done));
}

void LinuxDesktopSettings::write(const DesktopSettingKey& key, const QVariant& value, ResultHandler done) {
    storeFor(key).write(key, value, std::move(done));
}

Cancellable LinuxDesktopSettings::watch(const DesktopSettingKey& key, ChangeHandler changed) {
    return storeFor(key).watch(key, std::move(changed));
}

} // namespace zv
