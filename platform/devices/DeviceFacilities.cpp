#include "platform/devices/DeviceFacilities.h"

#include "platform/Environment.h"
#include "platform/devices/BackgroundQueue.h"
#include "platform/devices/linux/BlueZBluetooth.h"
#include "platform/devices/linux/PulseAudioInput.h"
#include "platform/devices/linux/UDisksVolumes.h"

#include <QDBusConnection>
#include <optional>

namespace zv {

// The sound server, BlueZ and UDisks2 are reached when a switch first asks, so
// start-up neither connects to them nor starts the sound server's thread.
struct DeviceFacilities::Owned {
    ThreadPoolBackgroundQueue background;
    std::optional<PulseAudioInput> audio;
    std::optional<BlueZBluetooth> bluetooth;
    std::optional<UDisksVolumes> volumes;
};

DeviceFacilities::DeviceFacilities(Environment& environment)
    : environment_(environment), owned_(std::make_unique<Owned>()) {
    environment_.provide<BackgroundQueue>(&owned_->background);
    environment_.provideOnFirstUse<AudioInput>([this] { return &owned_->audio.emplace(*environment_.notifications); });
    environment_.provideOnFirstUse<Bluetooth>(
        [this] { return &owned_->bluetooth.emplace(QDBusConnection::systemBus()); });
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
}

} // namespace zv
