#include "platform/devices/DeviceFacilities.h"

#include "platform/Environment.h"
#include "platform/devices/AudioInput.h"
#include "platform/devices/BackgroundQueue.h"
#include "platform/devices/SharedAudioInput.h"
#include "platform/devices/SimulatedLocationProvider.h"
#include "platform/devices/linux/BlueZBluetooth.h"
#include "platform/devices/linux/DBusOutsideChanges.h"
#include "platform/devices/linux/GeoClueLocationProvider.h"
#include "platform/devices/linux/UDisksVolumes.h"
#include "platform/foundation/BackendModule.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"

#include <QDBusConnection>
#include <optional>

namespace zv {
namespace {

// Stands in for the sound server's client when its module cannot be loaded.
class NoAudioInput final : public AudioInput {
public:
    bool isAvailable() const override { return false; }
    bool isReady() const override { return true; }
    std::optional<AudioInputDevice> defaultInputDevice() const override { return std::nullopt; }
    std::optional<bool> isMuted(const AudioInputDevice&) const override { return std::nullopt; }
    void setMuted(const AudioInputDevice&, bool) override {}
};

std::unique_ptr<AudioInput> loadAudioInput(NotificationCenter& notifications) {
    QString why;
    if (auto input =
            BackendModule::make<AudioInput>(QStringLiteral("pulse"), "zv_pulse_audio_input_new", &why, notifications))
        return input;
    logError(QStringLiteral("No audio input: %1").arg(why));
    return std::make_unique<NoAudioInput>();
}

} // namespace

// The sound server, BlueZ, UDisks2 and GeoClue2 are reached when a switch
// first asks, so start-up neither connects to them nor starts the sound
// server's thread; the sound server's client and its thread go again when no
// switch uses them.
struct DeviceFacilities::Owned {
    // GeoClue2, or where it does not run the simulated setting.
    struct Location {
        explicit Location(Environment& env)
            : simulated(*env.scheduler, SimulatedLocationProvider::scriptFromEnvironment()),
              geoClue(QDBusConnection::systemBus(),
                      env.bundle->infoString(QStringLiteral("CFBundleIdentifier")).value_or(QString()), &simulated) {}
        SimulatedLocationProvider simulated;
        GeoClueLocationProvider geoClue;
    };
    ThreadPoolBackgroundQueue background;
    std::optional<SharedAudioInput> audio;
    std::optional<BlueZBluetooth> bluetooth;
    std::optional<UDisksVolumes> volumes;
    std::optional<Location> location;
    std::optional<DBusOutsideChanges> outsideChanges;
};

DeviceFacilities::DeviceFacilities(Environment& environment)
    : environment_(environment), owned_(std::make_unique<Owned>()) {
    environment_.provide<BackgroundQueue>(&owned_->background);
    environment_.provideOnFirstUse<AudioInput>([this] {
        return &owned_->audio.emplace(*environment_.scheduler,
                                      [this] { return loadAudioInput(*environment_.notifications); });
    });
    environment_.provideOnFirstUse<Bluetooth>(
        [this] { return &owned_->bluetooth.emplace(QDBusConnection::systemBus()); });
    environment_.provideOnFirstUse<LocationProvider>(
        [this] { return &owned_->location.emplace(environment_).geoClue; });
    environment_.provideOnFirstUse<OutsideChanges>([this] {
        return &owned_->outsideChanges.emplace(QDBusConnection::sessionBus(), QDBusConnection::systemBus(),
                                               *environment_.notifications);
    });
    environment_.provideOnFirstUse<Volumes>([this] {
        return &owned_->volumes.emplace(QDBusConnection::systemBus(), QStringLiteral("/proc/self/mountinfo"),
                                        UDisksVolumes::defaultMountRoots());
    });
}

DeviceFacilities::~DeviceFacilities() {
    environment_.provide<BackgroundQueue>(static_cast<BackgroundQueue*>(nullptr));
    environment_.provide<AudioInput>(static_cast<AudioInput*>(nullptr));
    environment_.provide<Bluetooth>(static_cast<Bluetooth*>(nullptr));
    environment_.provide<Volumes>(static_cast<Volumes*>(nullptr));
    environment_.provide<LocationProvider>(static_cast<LocationProvider*>(nullptr));
    environment_.provide<OutsideChanges>(static_cast<OutsideChanges*>(nullptr));
}

} // namespace zv
