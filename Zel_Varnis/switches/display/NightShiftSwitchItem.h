#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/core/helper/XPCManager.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"

#include <QPointer>
#include <optional>
#include <vector>

namespace zv {

// Night Shift through the display-colour service. With its one option ticked,
// the toggle turns the sunset-to-sunrise schedule on and off instead of Night
// Shift itself. In a desktop session with a night light (GNOME's colour
// settings) the desktop's own keys answer in this process, at every read and
// whenever they change. Elsewhere the display-colour service answers later:
// reads show the last known state at once and correct it when the replies
// arrive. The last known state is kept in the preferences, so a new switch
// shows it before the system has answered; only a toggle, the option list or
// a service that already runs is asked, so showing the row never starts the
// service.
class NightShiftSwitchItem : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* kAutoScheduleAtSunriseSunset = "night-shift-auto-schedule-at-sunrise-sunset";
    // What the service last told (or the switch last set): the schedule and Night Shift.
    static constexpr const char* kLastKnownScheduleKey = "night-shift-last-known-schedule";
    static constexpr const char* kLastKnownNightShiftKey = "night-shift-last-known-enabled";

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
    int numberOfItems(DropDownView* dropDownView, int section) override;
    DropDownViewItem* item(DropDownView* dropDownView, IndexPath indexPath) override;
    void didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) override;
    void didDeselectItemAt(DropDownView& dropDownView, IndexPath indexPath) override;

    std::optional<StatusInfo> currentStatusInfo;

private:
    bool autoSchedule() const;
    StatusInfo scheduleStatus(bool nightShiftOn) const;
    // Asks the service for the schedule and Night Shift, and shows and keeps the answer.
    void readSystem(XPCManager::Start start);
    void adoptScheduleAnswer(bool scheduleOn);
    void remember(std::optional<bool> scheduleOn, std::optional<bool> nightShiftOn);

    XPCManager::ProxyProvider proxy_;
    // The first schedule answer of this switch may tick the option, as a schedule already on does.
    bool scheduleAnswered_ = false;
    QPointer<DropDownView> openList_;
    std::vector<Cancellable> desktopWatches_;
};

} // namespace zv
