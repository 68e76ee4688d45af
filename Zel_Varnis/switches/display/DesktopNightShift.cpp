#include "Zel_Varnis/switches/display/DesktopNightShift.h"

#include "platform/Environment.h"
#include "platform/settings/DesktopSettings.h"
#include "platform/settings/NightLightService.h"
#include "xpc-service/DesktopNightLight.h"

namespace zv {
namespace {

DesktopSettings* desktopSettings() {
    return isDesktopSession() ? Environment::current().find<DesktopSettings>() : nullptr;
}

} // namespace

DesktopNightShift::DesktopNightShift(std::shared_ptr<DesktopNightLight> nightLight, XPCManager::ProxyProvider service,
                                     XPCManager::Start start)
    : nightLight_(std::move(nightLight)), service_(std::move(service)), start_(start) {}

std::shared_ptr<DesktopNightLight> DesktopNightShift::sharedNightLight() {
    Environment& environment = Environment::current();
    DesktopSettings* settings = desktopSettings();
    if (!settings || environment.dataDirectory.isEmpty())
        return nullptr;
    struct Made {
        std::weak_ptr<DesktopNightLight> light;
        DesktopSettings* settings = nullptr;
        NightLightService* service = nullptr;
        QString folder;
    };
    static Made made;
    NightLightService* service = environment.find<NightLightService>();
    if (auto light = made.light.lock();
        light && made.settings == settings && made.service == service && made.folder == environment.dataDirectory)
        return light;
    // The user's own night light is kept with the application's data while Night Shift has another in its place.
    auto light = std::make_shared<DesktopNightLight>(*settings, environment.clock(), environment.dataDirectory, service);
    made = {light, settings, service, environment.dataDirectory};
    return light;
}

XPCManager::ProxyProvider DesktopNightShift::providerFor(XPCManager::ProxyProvider service) {
    auto nightLight = sharedNightLight();
    if (!nightLight)
        return service;
    return [nightLight, service](XPCManager::Start start) -> std::shared_ptr<ZelVarnisXPCProtocol> {
        return std::make_shared<DesktopNightShift>(nightLight, service, start);
    };
}

std::vector<Cancellable> DesktopNightShift::watch(const std::function<void()>& changed) {
    std::vector<Cancellable> watches;
    DesktopSettings* settings = desktopSettings();
    if (!settings)
        return watches;
    for (const char* key : {DesktopNightLight::kEnabledKey, DesktopNightLight::kAutomaticKey,
                            DesktopNightLight::kFromKey, DesktopNightLight::kToKey})
        watches.push_back(
            settings->watch(DesktopSettingKey::gsettings(QLatin1String(DesktopNightLight::kSchema), QLatin1String(key)),
                            [changed](const QVariant&) { changed(); }));
    if (auto* service = Environment::current().find<NightLightService>())
        watches.push_back(service->watch(changed));
    return watches;
}

void DesktopNightShift::getNightShiftEnabledWithReply(BoolReply reply) {
    nightLight_->nightShiftEnabled(reply, [service = service_, start = start_, reply] {
        if (auto proxy = service(start))
            proxy->getNightShiftEnabledWithReply(reply);
    });
}

void DesktopNightShift::getAutoScheduleEnabledWithReply(BoolReply reply) {
    nightLight_->autoScheduleEnabled(reply, [service = service_, start = start_, reply] {
        if (auto proxy = service(start))
            proxy->getAutoScheduleEnabledWithReply(reply);
    });
}

void DesktopNightShift::setAutoScheduleEnabled(bool enabled) {
    nightLight_->setAutoScheduleEnabled(enabled, [service = service_, start = start_, enabled] {
        if (auto proxy = service(start))
            proxy->setAutoScheduleEnabled(enabled);
    });
    keepUntilDone();
}

void DesktopNightShift::setNightShiftEnabled(bool enabled) {
    nightLight_->setNightShiftEnabled(enabled, [service = service_, start = start_, enabled] {
        if (auto proxy = service(start))
            proxy->setNightShiftEnabled(enabled);
    });
    keepUntilDone();
}

void DesktopNightShift::keepUntilDone() {
    // The queued step holds the night light until everything before it has run.
    nightLight_->afterPending([keep = nightLight_] {});
}

void DesktopNightShift::getTrueToneEnabledWithReply(BoolReply reply) {
    if (auto proxy = service())
        proxy->getTrueToneEnabledWithReply(std::move(reply));
}

void DesktopNightShift::setTrueToneEnabled(bool enabled) {
    if (auto proxy = service())
        proxy->setTrueToneEnabled(enabled);
}

void DesktopNightShift::getTrueToneAvaiableWithReply(BoolReply reply) {
    if (auto proxy = service())
        proxy->getTrueToneAvaiableWithReply(std::move(reply));
}

} // namespace zv
