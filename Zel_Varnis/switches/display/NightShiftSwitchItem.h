#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/core/helper/XPCManager.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"

namespace zv {

// Night Shift through the display-colour service. With its one option ticked,
// the toggle turns the sunset-to-sunrise schedule on and off instead of Night
// Shift itself. The service's answers come later: reads show the last known
// state at once and correct it when the replies arrive.
class NightShiftSwitchItem : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* kAutoScheduleAtSunriseSunset = "night-shift-auto-schedule-at-sunrise-sunset";

    NightShiftSwitchItem();
    explicit NightShiftSwitchItem(XPCManager::ProxyProvider proxy);

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("nightShiftOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("nightShiftOff"); }
    std::optional<StatusInfo> statusInfo() const override;
    StateValue currentState() override;
    double dropDownHeight() const override;
    void operate(StateValue requested, std::function<void()> completion) override;

    // The status line for a schedule that is on: when Night Shift ends or begins next.
    void updateStatusInfo(bool scheduleOn, bool nightShiftOn);

    int numberOfSections() override { return 1; }
    int numberOfItems(DropDownView*, int) override { return 1; }
    DropDownViewItem* item(DropDownView* dropDownView, IndexPath indexPath) override;
    void didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) override;
    void didDeselectItemAt(DropDownView& dropDownView, IndexPath indexPath) override;

    std::optional<StatusInfo> currentStatusInfo;

private:
    bool autoSchedule() const;
    StatusInfo scheduleStatus(bool nightShiftOn) const;

    XPCManager::ProxyProvider proxy_;
};

} // namespace zv
