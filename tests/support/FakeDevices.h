#pragma once

#include "platform/Environment.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/devices/AudioInput.h"
#include "platform/devices/BackgroundQueue.h"
#include "platform/devices/Bluetooth.h"
#include "platform/devices/Volumes.h"
#include "platform/foundation/NotificationCenter.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace zv::test {

// Runs background work at once on the calling thread: its results still go
// through the scheduler, so they arrive when virtual time runs.
class InlineBackgroundQueue final : public BackgroundQueue {
public:
    int tasks = 0;
    bool stopping = false;
    bool isStopping() const override { return stopping; }
    void async(std::function<void()> task) override {
        ++tasks;
        task();
    }
};

// An audio server the test drives: changes post the same notifications as the real one.
class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(NotificationCenter& notifications) : notifications_(notifications) {}

    bool available = true;
    bool ready = true;
    std::optional<AudioInputDevice> device;
    std::optional<bool> muted;
    std::vector<std::pair<QString, bool>> muteRequests;

    bool isAvailable() const override { return available; }
    bool isReady() const override { return ready; }
    std::optional<AudioInputDevice> defaultInputDevice() const override { return device; }
    std::optional<bool> isMuted(const AudioInputDevice& d) const override {
        return device && device->identifier == d.identifier ? muted : std::nullopt;
    }
    void setMuted(const AudioInputDevice& d, bool value) override { muteRequests.push_back({d.identifier, value}); }
    Cancellable use() override {
        ++*uses_;
        return Cancellable([uses = uses_] { --*uses; });
    }
    // The uses held now.
    int uses() const { return *uses_; }

    // What the server would report.
    void changeMute(std::optional<bool> value) {
        muted = value;
        notifications_.post(QString::fromLatin1(kMuteDidChangeNotification));
    }
    void changeDevice(std::optional<AudioInputDevice> d, std::optional<bool> value) {
        ready = true;
        device = std::move(d);
        muted = value;
        notifications_.post(QString::fromLatin1(kDefaultInputDeviceDidChangeNotification));
    }

private:
    std::shared_ptr<int> uses_ = std::make_shared<int>(0);
    NotificationCenter& notifications_;
};

// Records every notification request.
class FakeUserNotificationCenter final : public UserNotificationCenter {
public:
    std::vector<UserNotificationRequest> added;
    void setDelegate(UserNotificationCenterDelegate*) override {}
    void requestAuthorization(int, std::function<void(bool)> completion) override {
        if (completion)
            completion(true);
    }
    void add(const UserNotificationRequest& request,
             std::function<void(const std::optional<QString>&)> completion) override {
        added.push_back(request);
        if (completion)
            completion(std::nullopt);
    }
};

// Paired devices the test lists; connection requests are recorded and change
// nothing until the test says so.
class FakeBluetooth final : public Bluetooth {
public:
    bool available = true;
    bool serviceRunning = true; // with available false: BlueZ runs without an adapter
    bool poweredOff = false;
    QList<BluetoothDevice> devices;
    QStringList requests; // "open ADDRESS" / "close ADDRESS"

    bool isAvailable() const override { return available; }
    bool isServiceRunning() const override { return serviceRunning; }
    bool isPoweredOff() const override { return poweredOff; }
    QList<BluetoothDevice> pairedDevices() const override { return devices; }
    void openConnection(const QString& address) override { requests << QStringLiteral("open ") + address; }
    void closeConnection(const QString& address) override { requests << QStringLiteral("close ") + address; }
    void setConnected(const QString& address, bool connected) {
        for (BluetoothDevice& d : devices)
            if (d.address == address)
                d.isConnected = connected;
    }
};

// Mounted volumes the test lists; unmount requests wait for the test to answer them.
class FakeVolumes final : public Volumes {
public:
    using Completion = std::function<void(const std::optional<EjectFailure>&)>;
    bool available = true;
    QList<Volume> volumes;
    std::vector<std::pair<Volume, Completion>> pending;

    bool isAvailable() const override { return available; }
    QList<Volume> mountedVolumes() const override { return volumes; }
    QString volumesFolder() const override { return QStringLiteral("/Volumes"); }
    QString productPath(const QString& localPath) const override { return localPath; }
    void unmountAndEject(const Volume& volume, Completion completion) override {
        pending.push_back({volume, std::move(completion)});
    }
    void answer(std::size_t index, std::optional<EjectFailure> error = std::nullopt) {
        auto completion = std::move(pending.at(index).second);
        pending.at(index).second = nullptr;
        if (completion)
            completion(error);
    }
};

// Every device fake, provided on the environment for as long as it lives.
struct FakeDeviceFacilities {
    explicit FakeDeviceFacilities(Environment& environment) : env(environment), audio(*environment.notifications) {
        env.provide<BackgroundQueue>(&background);
        env.provide<AudioInput>(&audio);
        env.provide<UserNotificationCenter>(&userNotifications);
        env.provide<Bluetooth>(&bluetooth);
        env.provide<Volumes>(&volumes);
    }
    ~FakeDeviceFacilities() {
        env.provide<BackgroundQueue>(static_cast<BackgroundQueue*>(nullptr));
        env.provide<AudioInput>(static_cast<AudioInput*>(nullptr));
        env.provide<UserNotificationCenter>(static_cast<UserNotificationCenter*>(nullptr));
        env.provide<Bluetooth>(static_cast<Bluetooth*>(nullptr));
        env.provide<Volumes>(static_cast<Volumes*>(nullptr));
    }
    FakeDeviceFacilities(const FakeDeviceFacilities&) = delete;
    FakeDeviceFacilities& operator=(const FakeDeviceFacilities&) = delete;

    Environment& env;
    InlineBackgroundQueue background;
    FakeAudioInput audio;
    FakeUserNotificationCenter userNotifications;
    FakeBluetooth bluetooth;
    FakeVolumes volumes;
};

} // namespace zv::test
