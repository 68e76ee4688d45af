#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"
#include "Zel_Varnis/switches/system/TimeoutSelection.h"
#include "Zel_Varnis/switches/system/TurnOffTimer.h"

namespace zv {

// Turns Do Not Disturb (Focus from 12 on) on and off, and off again after the
// chosen time-out. Before 11 it writes Notification Center's per-host
// preferences; from 11 on it reads Control Center's extras bar and flips the
// setting with an Option-click on its first item.
class DoNotDisturbSwitch : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* defaultsKey = "doNotDisturb";
    static constexpr const char* kTunrOffDateKey = "dnd-turn-off-date";
    static constexpr const char* kTurnOffAfterKey = "dnd-turn-off-after";
    static constexpr const char* kNotificationCenterDomain = "com.apple.notificationcenterui";
    // One fixed name per notifying switch, qualified by the module.
    static constexpr const char* kNotificationIdentifier = "Zel_Varnis.DoNotDisturbSwitch";
    static constexpr std::chrono::milliseconds kClickDelay{500};
    static constexpr std::chrono::milliseconds kMouseDownDuration{50};

    DoNotDisturbSwitch();
    ~DoNotDisturbSwitch() override;

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("dndOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("dndOff"); }
    std::optional<StatusInfo> statusInfo() const override;
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;
    double dropDownHeight() const override;

    // DropDownViewDataSource
    int numberOfSections() override { return 1; }
    int numberOfItems(DropDownView*, int) override { return static_cast<int>(TimeoutSelections::allCases.size()); }
    DropDownViewItem* item(DropDownView* dropDownView, IndexPath indexPath) override;
    // DropDownViewDelegate
    bool shouldBehaviorLikeRadioAt(DropDownView&, int section) override { return section == 0; }
    void didSelectItemAt(DropDownView&, IndexPath indexPath) override;

    bool isOnByControlCenter();
    void enable();
    void disable();
    void clickMenuExtra();
    void restartTimer(std::optional<QDateTime> fireDate = std::nullopt);
    void restoreTimer();
    void turnOffOnTimeout();

    int selectedTimeoutIndex = 0;
    QString kDNDAxMenuIdentifier;
    std::optional<QDateTime> turnOffDate() const { return timer_.fireDate(); }

private:
    void writePerHostPreferences(bool on);
    void timeoutDidChange();
    double storedTimeout() const;

    TurnOffTimer timer_;
    Cancellable timeoutObservation_;
    Cancellable wakeObservation_;
};

} // namespace zv
