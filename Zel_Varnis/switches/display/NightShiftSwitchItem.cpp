#include "Zel_Varnis/switches/display/NightShiftSwitchItem.h"

#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/switches/display/DesktopNightShift.h"
#include "platform/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"
#include "xpc-service/DesktopNightLight.h"

#include <QPointer>

namespace zv {

NightShiftSwitchItem::NightShiftSwitchItem() : NightShiftSwitchItem(XPCManager::sharedProxyProvider()) {}

NightShiftSwitchItem::NightShiftSwitchItem(XPCManager::ProxyProvider proxy)
    : nightLight_(DesktopNightShift::sharedNightLight()), proxy_(DesktopNightShift::providerFor(std::move(proxy))) {
    // The row shows what was last known until the system answers; nothing
    // here starts the service. A change made in the desktop is read again.
    QPointer<NightShiftSwitchItem> weakSelf(this);
    desktopWatches_ = DesktopNightShift::watch([weakSelf] {
        if (weakSelf)
            weakSelf->readSystem(XPCManager::Start::ifRunning);
    });
    UserDefaults& defaults = *env().standardDefaults;
    const bool scheduleOn = defaults.boolForKey(QLatin1String(kLastKnownScheduleKey));
    const bool nightShiftOn = defaults.boolForKey(QLatin1String(kLastKnownNightShiftKey));
    setState(scheduleOn || nightShiftOn ? StateValue::on : StateValue::off);
    updateStatusInfo(scheduleOn, nightShiftOn);
}

QString NightShiftSwitchItem::title() const {
    return env().localization->localized(QStringLiteral("night-shift"));
}

bool NightShiftSwitchItem::autoSchedule() const {
    return env().standardDefaults->boolForKey(QLatin1String(kAutoScheduleAtSunriseSunset));
}

StatusInfo NightShiftSwitchItem::scheduleStatus(bool nightShiftOn) const {
    return StatusInfo::info(env().localization->localized(nightShiftOn ? QStringLiteral("will-turn-off-at-sunrise")
                                                                       : QStringLiteral("will-turn-on-at-sunset")));
}

std::optional<StatusInfo> NightShiftSwitchItem::statusInfo() const {
    return state() == StateValue::on ? currentStatusInfo : std::nullopt;
}

void NightShiftSwitchItem::updateStatusInfo(bool scheduleOn, bool nightShiftOn) {
    if (scheduleOn)
        currentStatusInfo = scheduleStatus(nightShiftOn);
    else
        currentStatusInfo.reset();
}

StateValue NightShiftSwitchItem::currentState() {
    // Only a service that runs already is asked: opening the panel starts none.
    readSystem(XPCManager::Start::ifRunning);
    return state();
}

void NightShiftSwitchItem::readSystem(XPCManager::Start start) {
    auto service = proxy_(start);
    if (!service)
        return;
    QPointer<NightShiftSwitchItem> weakSelf(this);
    if (nightLight_)
        nightLight_->userNightLight(
            [weakSelf](const DesktopNightLight::Settings& user) {
                if (weakSelf)
                    weakSelf->followDesktopMode(user.automatic);
            },
            [] {});
    service->getAutoScheduleEnabledWithReply([weakSelf](bool scheduleOn) {
        if (!weakSelf)
            return;
        weakSelf->followSchedule(scheduleOn);
        if (scheduleOn)
            weakSelf->setState(StateValue::on);
        auto next = weakSelf->proxy_(XPCManager::Start::whenNeeded);
        if (!next)
            return;
        next->getNightShiftEnabledWithReply([weakSelf, scheduleOn](bool nightShiftOn) {
            if (!weakSelf)
                return;
            if (!scheduleOn)
                weakSelf->setState(nightShiftOn ? StateValue::on : StateValue::off);
            weakSelf->updateStatusInfo(scheduleOn, nightShiftOn);
            weakSelf->remember(scheduleOn, nightShiftOn);
            weakSelf->needsStateUpdateSubject->send(false);
        });
    });
}

void NightShiftSwitchItem::followSchedule(bool scheduleOn) {
    // A schedule on in the system ticks the option, whenever it is seen; an
    // off one leaves the user's choice.
    if (scheduleOn && !autoSchedule())
        showOptionTicked(true);
}

void NightShiftSwitchItem::followDesktopMode(bool automatic) {
    UserDefaults& defaults = *env().standardDefaults;
    const TypedValue<bool> last = defaults.boolean(QLatin1String(kLastKnownDesktopAutomaticKey));
    if (!last || last.value != automatic)
        defaults.set(QLatin1String(kLastKnownDesktopAutomaticKey), automatic);
    // Manual hours chosen in the desktop: the toggle is Night Shift again, not a schedule the user left.
    if (last && last.value && !automatic && autoSchedule())
        showOptionTicked(false);
}

void NightShiftSwitchItem::showOptionTicked(bool ticked) {
    env().standardDefaults->set(QLatin1String(kAutoScheduleAtSunriseSunset), ticked);
    if (!ticked)
        currentStatusInfo.reset();
    if (openList_)
        for (DropDownViewItem* row : openList_->viewItems.value(0))
            row->setSelectedShowingCheck(ticked);
}

void NightShiftSwitchItem::remember(std::optional<bool> scheduleOn, std::optional<bool> nightShiftOn) {
    UserDefaults& defaults = *env().standardDefaults;
    if (scheduleOn)
        defaults.set(QLatin1String(kLastKnownScheduleKey), *scheduleOn);
    if (nightShiftOn)
        defaults.set(QLatin1String(kLastKnownNightShiftKey), *nightShiftOn);
}

int NightShiftSwitchItem::numberOfItems(DropDownView* dropDownView, int) {
    // The option list opening is a look at the switch's settings: the service
    // is asked (and started) so that the list and the row show the system.
    if (dropDownView) {
        openList_ = dropDownView;
        readSystem(XPCManager::Start::whenNeeded);
    }
    return 1;
}

double NightShiftSwitchItem::dropDownHeight() const {
    return DropDownView::contentHeight(QList<int>{1});
}

void NightShiftSwitchItem::operate(StateValue requested, std::function<void()> completion) {
    const bool on = requested == StateValue::on;
    // Its own second event, carrying the mode.
    env().analytics->trackEvent(QStringLiteral("Switch"),
                                {{QStringLiteral("Item"), QStringLiteral("Night Shift Mode")}});
    if (on)
        env().analytics->trackEvent(
            QStringLiteral("Switch Night Shift"),
            {{QStringLiteral("SunriseToSunset"), autoSchedule() ? QStringLiteral("true") : QStringLiteral("false")}});
    incrementSwitchCount(*env().standardDefaults);
    if (auto service = proxy_(XPCManager::Start::whenNeeded)) {
        if (autoSchedule()) {
            service->setAutoScheduleEnabled(on);
            remember(on, std::nullopt);
            QPointer<NightShiftSwitchItem> weakSelf(this);
            service->getNightShiftEnabledWithReply([weakSelf](bool nightShiftOn) {
                if (!weakSelf)
                    return;
                weakSelf->currentStatusInfo = weakSelf->scheduleStatus(nightShiftOn);
                weakSelf->remember(std::nullopt, nightShiftOn);
            });
        } else {
            service->setNightShiftEnabled(on);
            remember(std::nullopt, on);
        }
    }
    if (completion)
        completion();
}

DropDownViewItem* NightShiftSwitchItem::item(DropDownView*, IndexPath) {
    auto* row = ItemIdentifiable::instantiate<DropDownViewItem>(this);
    row->setTitle(env().localization->localized(QStringLiteral("schedule-from-sunrise-to-sunset")));
    row->setSelectedShowingCheck(autoSchedule());
    return row;
}

void NightShiftSwitchItem::didSelectItemAt(DropDownView&, IndexPath) {
    env().standardDefaults->set(QLatin1String(kAutoScheduleAtSunriseSunset), true);
    if (auto service = proxy_(XPCManager::Start::whenNeeded)) {
        QPointer<NightShiftSwitchItem> weakSelf(this);
        service->getNightShiftEnabledWithReply([weakSelf](bool nightShiftOn) {
            if (!weakSelf)
                return;
            weakSelf->remember(std::nullopt, nightShiftOn);
            if (!nightShiftOn)
                return;
            if (auto next = weakSelf->proxy_(XPCManager::Start::whenNeeded)) {
                next->setAutoScheduleEnabled(true);
                weakSelf->remember(true, std::nullopt);
            }
            weakSelf->currentStatusInfo = weakSelf->scheduleStatus(true);
        });
    }
    needsStateUpdateSubject->send(false);
}

void NightShiftSwitchItem::didDeselectItemAt(DropDownView&, IndexPath) {
    env().standardDefaults->set(QLatin1String(kAutoScheduleAtSunriseSunset), false);
    if (auto service = proxy_(XPCManager::Start::whenNeeded)) {
        service->setAutoScheduleEnabled(false);
        // The schedule turned off with the option is the user's own choice from now on.
        if (nightLight_)
            nightLight_->keepAsUsers();
        remember(false, std::nullopt);
        // Kept for the next start only: the row shows off now whatever the answer.
        QPointer<NightShiftSwitchItem> weakSelf(this);
        service->getNightShiftEnabledWithReply([weakSelf](bool nightShiftOn) {
            if (weakSelf)
                weakSelf->remember(std::nullopt, nightShiftOn);
        });
    }
    currentStatusInfo.reset();
    setState(StateValue::off);
    needsStateUpdateSubject->send(false);
}

} // namespace zv
