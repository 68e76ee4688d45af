#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/core/helper/XPCManager.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

class DesktopNightLight;

// Night Shift through the display-colour service. With its one option ticked,
// the toggle turns the sunset-to-sunrise schedule on and off instead of Night
// Shift itself. In a desktop session with a night light (GNOME's colour
// settings) the desktop's own keys answer in this process, at every read and
// whenever they change. Elsewhere the display-colour service answers later:
// reads show the last known state at once and correct it when the replies
// arrive. The last known state is kept in the preferences, so a new switch
// shows it before the system has answered; only a toggle, the option list or
// a service that already runs is asked, so showing the row never starts the
// service. The option follows the system both ways: a schedule that is on
// ticks it whenever it is read, and on the desktop a change from the automatic
// schedule to manual hours unticks it.
class NightShiftSwitchItem : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* kAutoScheduleAtSunriseSunset = "night-shift-auto-schedule-at-sunrise-sunset";
    // What the service last told (or the switch last set): the schedule and Night Shift.
    static constexpr const char* kLastKnownScheduleKey = "night-shift-last-known-schedule";
    static constexpr const char* kLastKnownNightShiftKey = "night-shift-last-known-enabled";
    // Whether the desktop's night light was last seen on its automatic schedule (the user's own choice).
    static constexpr const char* kLastKnownDesktopAutomaticKey = "night-shift-last-known-desktop-automatic";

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
    // A schedule that is on ticks the option.
    void followSchedule(bool scheduleOn);
    // The desktop's own night light turned from the automatic schedule to manual hours unticks it.
    void followDesktopMode(bool automatic);
    void showOptionTicked(bool ticked);
    void remember(std::optional<bool> scheduleOn, std::optional<bool> nightShiftOn);

    // The desktop's own night light in a desktop session that has one.
    std::shared_ptr<DesktopNightLight> nightLight_;
    XPCManager::ProxyProvider proxy_;
    QPointer<DropDownView> openList_;
    std::vector<Cancellable> desktopWatches_;
};

} // namespace zv
