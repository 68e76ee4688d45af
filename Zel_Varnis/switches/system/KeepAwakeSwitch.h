#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"
#include "Zel_Varnis/switches/system/IntervalSelection.h"
#include "Zel_Varnis/switches/system/TurnOffTimer.h"

#include "platform/system/LidSwitchBlocker.h"

#include <memory>

namespace zv {

class CaffeinateChild;
struct ProcessResult;

// Keeps the machine awake while on: a caffeinate child inhibits idle, screen
// blanking and sleep for as long as this application lives, and a timer turns
// the switch off once the chosen interval has run out. On a laptop a second
// option keeps it awake with the lid closed: logind's lid switch is blocked
// while on (taken again at start, given back when the switch goes), and the
// privileged helper's sleep setting follows. What it holds passes to the next
// switch of a panel reload (the child is shared, the lid's block counted), so
// only a switch that goes for good gives it back.
class KeepAwakeSwitch : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* kEnableKeepAwakeKey = "kEnableKeepAwake";
    static constexpr const char* kKeepAwakeInterval = "keep-awake-interval";
    static constexpr const char* kKeepAwakeDisableSleep = "keep-awake-disable-sleep";
    static constexpr const char* kTurnOffDateKey = "keep-awake-turn-off-date";
    static constexpr const char* kCaffeinatePath = "/usr/bin/caffeinate";

    KeepAwakeSwitch();
    ~KeepAwakeSwitch() override;

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("awakeOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("awakeOff"); }
    std::optional<StatusInfo> statusInfo() const override;
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;
    double dropDownHeight() const override;

    // DropDownViewDataSource
    int numberOfSections() override;
    int numberOfItems(DropDownView* dropDownView, int section) override;
    DropDownViewItem* item(DropDownView* dropDownView, IndexPath indexPath) override;
    // DropDownViewDelegate
    bool shouldBehaviorLikeRadioAt(DropDownView&, int section) override { return section == 0; }
    void didSelectItemAt(DropDownView&, IndexPath indexPath) override;
    void didDeselectItemAt(DropDownView&, IndexPath indexPath) override;

    void startCaffeinate();
    void scheduleTurnOff(std::optional<QDateTime> fireDate = std::nullopt);
    void restoreTimer();
    void reloadSelectedInterval();
    void setLidSleepDisabled(bool disabled);
    void disableLidSleep();
    void enableLidSleep();
    // The completion runs on the main thread with whether sleep is disabled now.
    void readSleepDisabled(std::function<void(bool)> completion);

    int selectedIntervalIndex = 0;
    bool hasProcess() const;
    std::optional<QDateTime> turnOffDate() const { return timer_.fireDate(); }

private:
    void disableLidSleepReply(int exitStatus);
    void postDisableSleepNotification(bool authorized);
    void terminateCaffeinate();
    void caffeinateEnded(const ProcessResult& result);
    // DPMS back on when a caffeinate that is gone left it off.
    void restoreScreenPower();
    void turnOff();
    void intervalDidChange();
    bool lidOptionChosen() const;
    // Holds (or gives back) the block that keeps closing the lid from suspending.
    void holdLidSwitch(bool hold);

    std::shared_ptr<CaffeinateChild> caffeinate_;
    TurnOffTimer timer_;
    // Why the last caffeinate ended by itself: shown while off, until the next toggle.
    std::optional<QString> failure_;
    // Why closing the lid still suspends although the lid option is on.
    std::optional<QString> lidFailure_;
    // This switch's share of the lid's block while it holds one.
    std::unique_ptr<LidSwitchBlocker::Hold> lidHold_;
    Cancellable intervalObservation_;
};

} // namespace zv
