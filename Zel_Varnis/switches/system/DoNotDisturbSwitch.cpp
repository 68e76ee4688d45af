#include "Zel_Varnis/switches/system/DoNotDisturbSwitch.h"

#include "Zel_Varnis/core/AutomationManager.h"
#include "Zel_Varnis/core/StatusMenuControl.h"
#include "Zel_Varnis/core/Utilities.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/switches/system/DelayedNotification.h"
#include "platform/Environment.h"
#include "platform/desktop/ControlCenter.h"
#include "platform/desktop/DistributedNotificationCenter.h"
#include "platform/desktop/SimulatedControlCenter.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/WakeMonitor.h"

#include <QPointer>
#include <QRectF>

namespace zv {

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

} // namespace

DoNotDisturbSwitch::DoNotDisturbSwitch()
    : kDNDAxMenuIdentifier(key(ControlCenter::kDoNotDisturbIdentifier)), timer_(env(), key(kTunrOffDateKey)) {
    if (env().system->osVersion().isAtLeast(12))
        kDNDAxMenuIdentifier = key(ControlCenter::kFocusModeIdentifier);
    QPointer<DoNotDisturbSwitch> self(this);
    timeoutObservation_ =
        env().standardDefaults->observe(key(kTurnOffAfterKey), [self](const QString&, const QVariant&) {
            if (self)
                self->timeoutDidChange();
        });
    // The Control Center's item and the older "dndEnd" both follow this key.
    followPreference(env().preferences->perHostDomain(key(kNotificationCenterDomain)), QStringLiteral("doNotDisturb"));
    restoreTimer();
    selectedTimeoutIndex = TimeoutSelections::index(TimeoutSelections::fromStoredValue(storedTimeout()));
    wakeObservation_ = env().require<WakeMonitor>().observeWake([self] {
        if (self)
            self->restoreTimer();
    });
}

DoNotDisturbSwitch::~DoNotDisturbSwitch() {
    timeoutObservation_.cancel();
    wakeObservation_.cancel();
}

QString DoNotDisturbSwitch::title() const {
    return env().localization->localized(QStringLiteral("do-not-disturb"));
}

double DoNotDisturbSwitch::storedTimeout() const {
    return env().standardDefaults->doubleForKey(key(kTurnOffAfterKey));
}

std::optional<StatusInfo> DoNotDisturbSwitch::statusInfo() const {
    Localization& localization = *env().localization;
    if (state() != StateValue::on) {
        const auto selection = TimeoutSelections::allCases.at(static_cast<std::size_t>(selectedTimeoutIndex));
        return StatusInfo::info(localization.localized(TimeoutSelections::titleKey(selection)));
    }
    // Turned on elsewhere, nothing here turns it off: it stays until the user does.
    const auto date = timer_.fireDate();
    const TimeoutSelection timeout = TimeoutSelections::fromStoredValue(storedTimeout());
    if (timeout == TimeoutSelection::indefinitely || !date)
        return StatusInfo::info(localization.localized(QStringLiteral("do-not-disturb.activate-for-indefinitely")));
    if (timeout == TimeoutSelection::tomorrow)
        return StatusInfo::info(localization.localized(QStringLiteral("do-not-disturb.will-turn-off-tomorrow")));
    return StatusInfo::info(localization.localizedFormat(QStringLiteral("do-not-disturb.will-turn-off-at-%@"),
                                                         {menuBarTimeFormatter().string(*date)}));
}

StateValue DoNotDisturbSwitch::currentState() {
    if (env().system->osVersion().isAtLeast(11))
        return isOnByControlCenter() ? StateValue::on : StateValue::off;
    const auto domain = env().preferences->perHostDomain(key(kNotificationCenterDomain));
    if (!domain)
        return StateValue::off;
    const int type = domain->value(QStringLiteral("dndEnd")).metaType().id();
    const bool isNumber = type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Double;
    return isNumber ? StateValue::on : StateValue::off;
}

void DoNotDisturbSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Do Not Disturb"), requested);
    runOperateSteps({[] { return AutomationManager::isTrusted(true); },
                     [this, requested] {
                         setState(requested);
                         if (requested == StateValue::on) {
                             enable();
                             restartTimer();
                         } else {
                             disable();
                             timer_.clear();
                         }
                     }},
                    completion);
}

double DoNotDisturbSwitch::dropDownHeight() const {
    return DropDownView::contentHeight(QList<int>{static_cast<int>(TimeoutSelections::allCases.size())});
}

DropDownViewItem* DoNotDisturbSwitch::item(DropDownView*, IndexPath indexPath) {
    auto* row = ItemIdentifiable::instantiate<DropDownViewItem>(this);
    const auto selection = TimeoutSelections::allCases.at(static_cast<std::size_t>(indexPath.item));
    row->setTitle(env().localization->localized(TimeoutSelections::titleKey(selection)));
    row->setSelectedShowingCheck(indexPath.item == selectedTimeoutIndex);
    return row;
}

void DoNotDisturbSwitch::didSelectItemAt(DropDownView&, IndexPath indexPath) {
    if (indexPath.item < 0 || indexPath.item >= static_cast<int>(TimeoutSelections::allCases.size()))
        return;
    selectedTimeoutIndex = indexPath.item;
    env().standardDefaults->set(key(kTurnOffAfterKey), TimeoutSelections::rawValue(TimeoutSelections::allCases.at(
                                                           static_cast<std::size_t>(indexPath.item))));
}

bool DoNotDisturbSwitch::isOnByControlCenter() {
    if (!AutomationManager::isTrusted(true))
        return false;
    const auto bar = env().require<ControlCenter>().extrasMenuBar();
    if (!bar)
        return false;
    std::optional<bool> doNotDisturb;
    bool clock = false;
    for (const MenuExtraElement& child : bar->children.value_or(QList<MenuExtraElement>())) {
        if (child.identifier.metaType().id() != QMetaType::QString || child.enabled.metaType().id() != QMetaType::Bool)
            continue;
        const QString identifier = child.identifier.toString();
        if (identifier == QLatin1String(ControlCenter::kClockIdentifier))
            clock = child.enabled.toBool();
        if (identifier == kDNDAxMenuIdentifier)
            doNotDisturb = child.enabled.toBool();
    }
    return doNotDisturb.value_or(!clock);
}

void DoNotDisturbSwitch::enable() {
    if (env().system->osVersion().isAtLeast(11))
        clickMenuExtra();
    else
        writePerHostPreferences(true);
}

void DoNotDisturbSwitch::disable() {
    if (env().system->osVersion().isAtLeast(11))
        clickMenuExtra();
    else
        writePerHostPreferences(false);
}

void DoNotDisturbSwitch::writePerHostPreferences(bool on) {
    const auto domain = env().preferences->perHostDomain(key(kNotificationCenterDomain));
    if (!domain)
        return;
    SimulatedControlCenter::writeDoNotDisturb(*domain, on, &env().require<DistributedNotificationCenter>());
}

void DoNotDisturbSwitch::clickMenuExtra() {
    // The click needs nothing of the switch, so it happens even when a panel
    // reload has destroyed the switch in the meantime.
    Environment* environment = &env();
    environment->scheduler->after(kClickDelay, [environment] {
        environment->require<StatusMenuControl>().cancelTracking();
        if (!AutomationManager::isTrusted(true))
            return;
        PointerEvents& pointer = environment->require<PointerEvents>();
        const QPointF remembered = pointer.mouseLocation();
        const auto bar = environment->require<ControlCenter>().extrasMenuBar();
        if (!bar || !bar->children || bar->children->isEmpty())
            return;
        const QVariant frame = bar->children->first().frame;
        if (frame.metaType().id() != QMetaType::QRectF) {
            logInfo(QStringLiteral("Do Not Disturb: Control Center's first item has no frame; nothing clicked"));
            return;
        }
        const QPointF target = frame.toRectF().center();
        pointer.post({MouseEvent::Type::leftMouseDown, target, MouseEvent::kOptionFlag});
        // The press is held briefly, as a hand would; the main thread does not wait for it.
        environment->scheduler->after(kMouseDownDuration, [environment, target, remembered] {
            PointerEvents& later = environment->require<PointerEvents>();
            later.post({MouseEvent::Type::leftMouseUp, target, 0});
            later.post({MouseEvent::Type::mouseMoved, remembered, 0});
        });
    });
}

void DoNotDisturbSwitch::restartTimer(std::optional<QDateTime> fireDate) {
    timer_.clear();
    const double timeout = storedTimeout();
    if (timeout == TimeoutSelections::rawValue(TimeoutSelection::indefinitely)) {
        needsStateUpdateSubject->send(false);
        return;
    }
    if (!fireDate)
        fireDate = TimeoutSelections::turnOffDate(TimeoutSelections::fromStoredValue(timeout), env().clock().now());
    if (fireDate) {
        QPointer<DoNotDisturbSwitch> self(this);
        timer_.arm(*fireDate, [self] {
            if (self)
                self->turnOffOnTimeout();
        });
    }
    needsStateUpdateSubject->send(false);
}

void DoNotDisturbSwitch::restoreTimer() {
    const auto stored = timer_.storedDate();
    if (stored && *stored > env().clock().now()) {
        restartTimer(*stored);
        return;
    }
    // A turn-off of ours that fell due during a sleep or while the application
    // was not running happens here, once, and silently; the timer must not
    // click a second time. Do Not Disturb turned on elsewhere has no date of
    // ours and stays as the user left it.
    if (!stored)
        return;
    timer_.clear();
    if (currentState() == StateValue::on)
        disable();
}

void DoNotDisturbSwitch::turnOffOnTimeout() {
    timer_.clear();
    // Turned off elsewhere meanwhile: a click now would turn it on again.
    if (currentState() != StateValue::on) {
        setState(StateValue::off);
        needsStateUpdateSubject->send(false);
        return;
    }
    setState(StateValue::off);
    disable();
    needsStateUpdateSubject->send(false);
    postNotificationAfter(env(), {key(kNotificationIdentifier), QStringLiteral("Zel Varnis"),
                                  env().localization->localized(QStringLiteral("do-not-disturb.already-disabled"))});
}

void DoNotDisturbSwitch::timeoutDidChange() {
    selectedTimeoutIndex = TimeoutSelections::index(TimeoutSelections::fromStoredValue(storedTimeout()));
    // While off, the choice waits for the next turn-on.
    if (currentState() == StateValue::on)
        restartTimer();
}

} // namespace zv
