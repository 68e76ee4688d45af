#include "Zel_Varnis/switches/system/AirPodsSwitch.h"

#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/switches/system/SwitchSettingsRow.h"
#include "platform/Environment.h"
#include "platform/devices/Bluetooth.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/ModifierKeys.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"

#include <QPointer>

namespace zv {

AirPodsSwitch::AirPodsSwitch() : bluetooth_(env().require<Bluetooth>()) {}

AirPodsSwitch::~AirPodsSwitch() {
    stopTimer();
}

bool AirPodsSwitch::isServiceAvailable() const {
    return bluetooth_.isAvailable();
}

QString AirPodsSwitch::unavailableTextKey() const {
    // A running service without an adapter wants hardware, not a service started.
    return bluetooth_.isServiceRunning() ? QStringLiteral("airpods.no-adapter")
                                         : QStringLiteral("airpods.not-available");
}

QString AirPodsSwitch::title() const {
    if (currentHeadphoneDevice)
        return currentHeadphoneDevice->name();
    return env().localization->localized(QStringLiteral("headphones-connect"));
}

std::optional<QString> AirPodsSwitch::onImageName() const {
    return currentHeadphoneDevice ? rawValue(currentHeadphoneDevice->icon()) + QStringLiteral("On")
                                  : QStringLiteral("headphoneOn");
}

std::optional<QString> AirPodsSwitch::offImageName() const {
    return currentHeadphoneDevice ? rawValue(currentHeadphoneDevice->icon()) + QStringLiteral("Off")
                                  : QStringLiteral("headphoneOff");
}

bool AirPodsSwitch::isEnabled() const {
    return isServiceAvailable();
}

std::optional<StatusInfo> AirPodsSwitch::statusInfo() const {
    if (!isServiceAvailable())
        return StatusInfo::error(env().localization->localized(unavailableTextKey()));
    if (!currentHeadphoneDevice || !isConnected(*currentHeadphoneDevice))
        return std::nullopt;
    if (const auto text = currentHeadphoneDevice->batteryText())
        return StatusInfo::info(*text);
    return std::nullopt;
}

double AirPodsSwitch::dropDownHeight() const {
    if (headphoneDevices.isEmpty())
        return 0.0;
    return DropDownView::contentHeight(QList<int>{static_cast<int>(headphoneDevices.size()), 1});
}

bool AirPodsSwitch::isConnected(const HeadphoneDevice& device) const {
    for (const BluetoothDevice& paired : bluetooth_.pairedDevices())
        if (paired.address == device.bluetoothDevice.address)
            return paired.isConnected;
    return false;
}

void AirPodsSwitch::reloadDevices() {
    headphoneDevices = HeadphoneDevice::pairedHeadphones();
    bool matched = false;
    if (const auto chosen = env().standardDefaults->stringForKey(QString::fromLatin1(kCurrentAirPodsNameAddress))) {
        for (const HeadphoneDevice& device : headphoneDevices) {
            if (device.nameOrAddress() == *chosen) {
                currentHeadphoneDevice = device;
                matched = true;
                break;
            }
        }
    }
    if (!matched && currentHeadphoneDevice) {
        // Keep the chosen headphone, but with what the device reports now (its battery).
        for (const HeadphoneDevice& device : headphoneDevices) {
            if (device.bluetoothDevice.address == currentHeadphoneDevice->bluetoothDevice.address) {
                currentHeadphoneDevice = device;
                break;
            }
        }
    }
    if (!matched && !currentHeadphoneDevice && !headphoneDevices.isEmpty())
        currentHeadphoneDevice = headphoneDevices.first();
}

StateValue AirPodsSwitch::currentState() {
    reloadDevices();
    return currentHeadphoneDevice && isConnected(*currentHeadphoneDevice) ? StateValue::on : StateValue::off;
}

void AirPodsSwitch::operate(StateValue requested, std::function<void()>) {
    env().analytics->trackEvent(QStringLiteral("Switch"), {{QStringLiteral("Item"), QStringLiteral("AirPods")}});
    incrementSwitchCount(*env().standardDefaults);
    if (requested == StateValue::on)
        env().analytics->trackEvent(QStringLiteral("Switch AirPods"));
    // The row is refreshed by the connection check, not by the completion.
    toggleConnection(requested);
}

void AirPodsSwitch::resetLater(StateValue state) {
    QPointer<AirPodsSwitch> weakSelf(this);
    env().scheduler->after(std::chrono::milliseconds(1000), [weakSelf, state] {
        if (!weakSelf)
            return;
        weakSelf->setState(state);
        weakSelf->needsStateUpdateSubject->send(false);
    });
}

void AirPodsSwitch::toggleConnection(StateValue requested) {
    const bool connect = requested == StateValue::on;
    if (!bluetooth_.isAvailable() || bluetooth_.isPoweredOff()) {
        updateSwitchButton(
            StatusInfo::error(env().localization->localized(
                bluetooth_.isAvailable() ? QStringLiteral("airpods.please-turn-on-bluetooth") : unavailableTextKey())),
            false, requested);
        resetLater(StateValue::off);
        return;
    }
    updateSwitchButton(StatusInfo::info(env().localization->localized(
                           connect ? QStringLiteral("airpods.connecting") : QStringLiteral("airpods.disconnecting"))),
                       false, requested);
    if (currentHeadphoneDevice && isConnected(*currentHeadphoneDevice) == connect) {
        // Already where the user wants it: acting on it would undo that.
        finishStatusCheck(env().localization->localized(connect ? QStringLiteral("airpods.connected")
                                                                : QStringLiteral("airpods.disconnected")),
                          false, requested);
        return;
    }
    startStatusCheck();
    if (!currentHeadphoneDevice)
        return;
    const QString address = currentHeadphoneDevice->bluetoothDevice.address;
    if (isConnected(*currentHeadphoneDevice))
        bluetooth_.closeConnection(address);
    else
        bluetooth_.openConnection(address);
}

void AirPodsSwitch::stopTimer() {
    if (statusCheckTimer)
        env().scheduler->cancel(*statusCheckTimer);
    statusCheckTimer.reset();
}

void AirPodsSwitch::startStatusCheck() {
    stopTimer();
    checkCount = 3;
    QPointer<AirPodsSwitch> weakSelf(this);
    statusCheckTimer = env().scheduler->every(kCheckInterval, [weakSelf] {
        if (weakSelf)
            weakSelf->onCheckStatus();
    });
}

void AirPodsSwitch::checkStatus() {
    const Localization& localization = *env().localization;
    if (checkCount < 1) {
        finishStatusCheck(localization.localized(QStringLiteral("airpods.device-does-not-response")), true,
                          StateValue::off);
        return;
    }
    --checkCount;
    if (!currentHeadphoneDevice) {
        finishStatusCheck(localization.localized(QStringLiteral("airpods.device-not-found")), true, StateValue::off);
        return;
    }
    const bool connected = isConnected(*currentHeadphoneDevice);
    if (state() == StateValue::on && connected)
        finishStatusCheck(localization.localized(QStringLiteral("airpods.connected")), false, StateValue::on);
    else if (state() == StateValue::off && !connected)
        finishStatusCheck(localization.localized(QStringLiteral("airpods.disconnected")), false, StateValue::off);
}

void AirPodsSwitch::finishStatusCheck(const QString& text, bool isError, StateValue state) {
    checkCount = 0;
    stopTimer();
    updateSwitchButton(isError ? StatusInfo::error(text) : StatusInfo::info(text), false, state);
    resetLater(state);
}

int AirPodsSwitch::numberOfItems(DropDownView*, int section) {
    return section == 0 ? static_cast<int>(headphoneDevices.size()) : 1;
}

DropDownViewItem* AirPodsSwitch::item(DropDownView*, IndexPath indexPath) {
    auto* row = ItemIdentifiable::instantiate<DropDownViewItem>(this);
    if (indexPath.section == 0 && indexPath.item >= 0 && indexPath.item < headphoneDevices.size()) {
        const HeadphoneDevice& device = headphoneDevices[indexPath.item];
        const bool option = ModifierKeys::current().testFlag(Qt::AltModifier);
        row->setTitle(option ? device.displayName() : device.name());
        row->setSelectedShowingCheck(currentHeadphoneDevice &&
                                     currentHeadphoneDevice->nameOrAddress() == device.nameOrAddress());
    } else {
        row->setTitle(env().localization->localized(QStringLiteral("dark-mode.settings")));
    }
    return row;
}

void AirPodsSwitch::didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) {
    if (indexPath.section == 0) {
        if (indexPath.item < 0 || indexPath.item >= headphoneDevices.size())
            return;
        if (state() == StateValue::on) {
            setState(StateValue::off);
            if (currentHeadphoneDevice && isConnected(*currentHeadphoneDevice))
                bluetooth_.closeConnection(currentHeadphoneDevice->bluetoothDevice.address);
        }
        const HeadphoneDevice chosen = headphoneDevices[indexPath.item];
        env().standardDefaults->set(QString::fromLatin1(kCurrentAirPodsNameAddress), chosen.nameOrAddress());
        currentHeadphoneDevice = chosen;
        needsStateUpdateSubject->send(true);
        return;
    }
    openSwitchSettingsFromRow(dropDownView, indexPath, identifier());
}

} // namespace zv
