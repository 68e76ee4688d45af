#include "Zel_Varnis/switches/system/LockKeywordSwitch.h"

#include "Zel_Varnis/core/AutomationManager.h"
#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/core/StatusMenuControl.h"
#include "Zel_Varnis/panel/CellOrnaments/AnimatedImageView.h"
#include "Zel_Varnis/panel/HUD/HUD.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/panel/ShortcutNotificationView.h"
#include "Zel_Varnis/switches/system/EventTapManager.h"
#include "platform/Environment.h"
#include "platform/services/Localization.h"

#include <QLabel>
#include <QPointer>

namespace zv {
namespace {

// The Lock Keyboard switches alive in this process.
int instances = 0;

} // namespace

LockKeywordSwitch::LockKeywordSwitch() {
    ++instances;
}

LockKeywordSwitch::~LockKeywordSwitch() {
    // No row is left to show the lock or to undo it: the keyboard goes back.
    if (--instances == 0 && EventTapManager::shared().isTakenFor(EventTapManager::Purpose::keyboardLock))
        EventTapManager::shared().disableTap(false);
}

QString LockKeywordSwitch::title() const {
    return env().localization->localized(QStringLiteral("lock-keyboard"));
}

std::optional<StatusInfo> LockKeywordSwitch::statusInfo() const {
    if (EventTapManager::shared().isTapEnabled())
        return StatusInfo::info(env().localization->localized(QStringLiteral("lock-keyboard.keyboard-is-lcoked")));
    if (notTrusted_)
        return StatusInfo::error(env().localization->localized(QStringLiteral("lock-keyboard.not-trusted")));
    if (lockFailed_)
        return StatusInfo::error(env().localization->localized(QStringLiteral("lock-keyboard.lock-failed")));
    return std::nullopt;
}

StateValue LockKeywordSwitch::currentState() {
    // Still taking the keyboard (the panel closing, a shortcut's key held): on, as asked.
    const EventTapManager& taps = EventTapManager::shared();
    return taps.isTapEnabled() || taps.isTapPending() ? StateValue::on : StateValue::off;
}

void LockKeywordSwitch::operate(StateValue requested, std::function<void()> completion) {
    // This switch counts its toggle after the work.
    recordToggle(QStringLiteral("Lock Keyboard"), requested, false);
    lockFailed_ = false;
    notTrusted_ = false;
    if (requested == StateValue::on) {
        if (!AutomationManager::isTrusted(true)) {
            // Nothing is locked: the row must not stay on until the next read.
            notTrusted_ = true;
            setState(StateValue::off);
            updateSwitchButton(statusInfo(), true, StateValue::off);
        } else {
            // The open panel holds the keyboard until it is gone.
            env().require<StatusMenuControl>().cancelTracking();
            QPointer<LockKeywordSwitch> weakSelf(this);
            EventTapManager::shared().createTap([weakSelf](bool locked) {
                if (weakSelf)
                    weakSelf->tapAnswered(locked);
            });
        }
    } else {
        // Giving the keyboard back never depends on trust: a lock must always be undoable.
        EventTapManager::shared().disableTap();
        // A panel opened while the keyboard was locked could not take it
        // either, so a click elsewhere would not close it: close it here.
        env().require<StatusMenuControl>().cancelTracking();
    }
    incrementSwitchCount(*env().standardDefaults);
    needsStateUpdateSubject->send(false);
    if (completion)
        completion();
}

void LockKeywordSwitch::tapAnswered(bool locked) {
    if (!locked) {
        // Never a row or a heads-up that says locked while every key still goes through.
        lockFailed_ = true;
        setState(StateValue::off);
        updateSwitchButton(statusInfo(), true, StateValue::off);
        auto* view = ItemIdentifiable::instantiate<ShortcutNotificationView>(nullptr);
        view->imageView->state = StateValue::off;
        view->setSwitchItem(this);
        view->summaryLabel->setText(env().localization->localized(QStringLiteral("lock-keyboard.not-locked")));
        HUD::show(view, ShortcutNotificationView::hudConfiguration());
    }
    needsStateUpdateSubject->send(false);
}

} // namespace zv
