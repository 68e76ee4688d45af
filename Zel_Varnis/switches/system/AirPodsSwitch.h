#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"
#include "Zel_Varnis/switches/system/HeadphoneDevice.h"
#include "platform/foundation/Scheduler.h"

namespace zv {

class Bluetooth;

// Connects or disconnects the chosen paired headphone. The row shows its name,
// its kind of icon and its battery; the option list picks the headphone. A
// click is followed by a once-a-second look at the connection.
class AirPodsSwitch : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* kCurrentAirPodsNameAddress = "air-pods-current-name-address";
    static constexpr std::chrono::milliseconds kCheckInterval{1000};

    AirPodsSwitch();
    ~AirPodsSwitch() override;

    QString title() const override;
    std::optional<QString> onImageName() const override;
    std::optional<QString> offImageName() const override;
    std::optional<StatusInfo> statusInfo() const override;
    // Without a Bluetooth service the row says so and cannot be used.
    bool isEnabled() const override;
    double dropDownHeight() const override;
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

    void reloadDevices();
    void toggleConnection(StateValue requested);
    void startStatusCheck();
    void checkStatus();
    void finishStatusCheck(const QString& text, bool isError, StateValue state);
    void onCheckStatus() { checkStatus(); }

    int numberOfSections() override { return headphoneDevices.isEmpty() ? 0 : 2; }
    int numberOfItems(DropDownView*, int section) override;
    DropDownViewItem* item(DropDownView* dropDownView, IndexPath indexPath) override;
    bool shouldBehaviorLikeRadioAt(DropDownView&, int section) override { return section == 0; }
    void didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) override;

    QList<HeadphoneDevice> headphoneDevices;
    std::optional<HeadphoneDevice> currentHeadphoneDevice;
    std::optional<TimerId> statusCheckTimer;
    int checkCount = 5;

private:
    bool isServiceAvailable() const;
    QString unavailableTextKey() const;
    // The connection as the Bluetooth service reports it now.
    bool isConnected(const HeadphoneDevice& device) const;
    void stopTimer();
    void resetLater(StateValue state);

    Bluetooth& bluetooth_;
};

} // namespace zv
