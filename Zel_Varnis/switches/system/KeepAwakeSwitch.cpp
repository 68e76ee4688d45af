#include "Zel_Varnis/switches/system/KeepAwakeSwitch.h"

#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/core/Utilities.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/switches/system/CaffeinateChild.h"
#include "Zel_Varnis/switches/system/DelayedNotification.h"
#include "Zel_Varnis/switches/system/PmsetOutput.h"
#include "Zel_Varnis/switches/system/RemoteHelperSource.h"
#include "Zel_Varnis/switches/system/SystemTool.h"
#include "platform/Environment.h"
#include "platform/desktop/ScreenPower.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/HelperProtocol.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"
#include "platform/system/LidSwitchBlocker.h"
#include "platform/system/PowerSource.h"
#include "privileged-helper/Sysctl/Sysctl.h"

#include <QPointer>

namespace zv {

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

} // namespace

KeepAwakeSwitch::KeepAwakeSwitch() : caffeinate_(CaffeinateChild::shared()), timer_(env(), key(kTurnOffDateKey)) {
    // A caffeinate of the last run that could not give DPMS back (the
    // application crashed, or it was killed) left it off for everyone; one
    // of this run that another switch hands over holds it still.
    if (!caffeinate_->isRunning())
        restoreScreenPower();
    QPointer<KeepAwakeSwitch> self(this);
    connect(caffeinate_.get(), &CaffeinateChild::endedUnexpectedly, this, [self](const ProcessResult& result) {
        if (self)
            self->caffeinateEnded(result);
    });
    // However it ended: what it could not give back is given back here,
    // unless another of ours holds the screens by now.
    connect(caffeinate_.get(), &CaffeinateChild::noneRunning, this, [self] {
        if (self)
            self->restoreScreenPower();
    });
    if (env().standardDefaults->boolForKey(key(kEnableKeepAwakeKey))) {
        // A turn-off that fell due while the application was not running
        // happens now, rather than keeping the machine awake for ever.
        const auto stored = timer_.storedDate();
        if (stored && *stored <= env().clock().now()) {
            turnOff();
        } else {
            startCaffeinate();
            // The lid's block belonged to the process that took it.
            if (lidOptionChosen())
                holdLidSwitch(true);
        }
    }
    restoreTimer();
    intervalObservation_ =
        env().standardDefaults->observe(key(kKeepAwakeInterval), [self](const QString&, const QVariant&) {
            if (self)
                self->intervalDidChange();
        });
    reloadSelectedInterval();
}

KeepAwakeSwitch::~KeepAwakeSwitch() {
    intervalObservation_.cancel();
    // The child and the lid's block go with the last switch that shares them:
    // a switch taken off the panel leaves nothing held, one replaced by a
    // reload leaves them to the next.
}

bool KeepAwakeSwitch::hasProcess() const {
    return caffeinate_->isRunning();
}

QString KeepAwakeSwitch::title() const {
    return env().localization->localized(QStringLiteral("keep-awake"));
}

std::optional<StatusInfo> KeepAwakeSwitch::statusInfo() const {
    Localization& localization = *env().localization;
    if (state() != StateValue::on && failure_)
        return StatusInfo::error(
            localization.localizedFormat(QStringLiteral("keep-awake.not-kept-awake-%@"), {*failure_}));
    if (state() == StateValue::on && lidFailure_)
        return StatusInfo::error(
            localization.localizedFormat(QStringLiteral("keep-awake.lid-not-held-%@"), {*lidFailure_}));
    if (state() != StateValue::on) {
        const auto selection = IntervalSelections::allCases.at(static_cast<std::size_t>(selectedIntervalIndex));
        return StatusInfo::info(localization.localized(IntervalSelections::titleKey(selection)));
    }
    const auto interval =
        IntervalSelections::fromRawValue(env().standardDefaults->doubleForKey(key(kKeepAwakeInterval)));
    if (!interval || *interval == IntervalSelection::indefinitely)
        return StatusInfo::info(localization.localized(QStringLiteral("keep-awake.will-not-fall-asleep")));
    if (const auto date = timer_.fireDate())
        return StatusInfo::info(localization.localizedFormat(QStringLiteral("keep-awake.activate-till-%@"),
                                                             {menuBarTimeFormatter().string(*date)}));
    return std::nullopt;
}

StateValue KeepAwakeSwitch::currentState() {
    if (!env().standardDefaults->boolForKey(key(kEnableKeepAwakeKey)))
        return StateValue::off;
    if (!caffeinate_->isRunning())
        startCaffeinate();
    return StateValue::on;
}

void KeepAwakeSwitch::operate(StateValue requested, std::function<void()> completion) {
    const bool on = requested == StateValue::on;
    // "Switch Keep Awake" is recorded below, with the lid option.
    recordToggle(QStringLiteral("Keep Awake"), StateValue::off);
    failure_.reset();
    timer_.clear();
    terminateCaffeinate();
    if (on) {
        startCaffeinate();
        scheduleTurnOff();
    }
    const bool lidOption = lidOptionChosen();
    if (lidOption)
        setLidSleepDisabled(on);
    if (on)
        env().analytics->trackEvent(
            QStringLiteral("Switch Keep Awake"),
            {{QStringLiteral("Disable Sleep"), lidOption ? QStringLiteral("true") : QStringLiteral("false")}});
    env().standardDefaults->set(key(kEnableKeepAwakeKey), on);
    setState(requested);
    if (completion)
        completion();
}

double KeepAwakeSwitch::dropDownHeight() const {
    return DropDownView::contentHeight(Sysctl::isLaptop() ? QList<int>{6, 1} : QList<int>{6});
}

int KeepAwakeSwitch::numberOfSections() {
    return Sysctl::isLaptop() ? 2 : 1;
}

int KeepAwakeSwitch::numberOfItems(DropDownView*, int section) {
    return section == 0 ? static_cast<int>(IntervalSelections::allCases.size()) : 1;
}

DropDownViewItem* KeepAwakeSwitch::item(DropDownView*, IndexPath indexPath) {
    auto* row = ItemIdentifiable::instantiate<DropDownViewItem>(this);
    Localization& localization = *env().localization;
    if (indexPath.section == 0) {
        const auto selection = IntervalSelections::allCases.at(static_cast<std::size_t>(indexPath.item));
        row->setTitle(localization.localized(IntervalSelections::titleKey(selection)));
        row->setSelectedShowingCheck(indexPath.item == selectedIntervalIndex);
        return row;
    }
    row->setTitle(localization.localized(QStringLiteral("keep-awake.keep-awake-when-the-lid-is-closed")));
    row->setSelectedShowingCheck(lidOptionChosen());
    // While on, the tick tells whether closing the lid is blocked now.
    if (state() == StateValue::on && lidOptionChosen())
        row->setSelectedShowingCheck(env().require<LidSwitchBlocker>().isHeld());
    return row;
}

void KeepAwakeSwitch::didSelectItemAt(DropDownView&, IndexPath indexPath) {
    if (indexPath.section == 0) {
        if (indexPath.item < 0 || indexPath.item >= static_cast<int>(IntervalSelections::allCases.size()))
            return;
        selectedIntervalIndex = indexPath.item;
        env().standardDefaults->set(
            key(kKeepAwakeInterval),
            IntervalSelections::rawValue(IntervalSelections::allCases.at(static_cast<std::size_t>(indexPath.item))));
        return;
    }
    QPointer<KeepAwakeSwitch> self(this);
    promptInstallHelperIfNeeded([self] {
        if (self)
            self->disableLidSleep();
    });
}

void KeepAwakeSwitch::didDeselectItemAt(DropDownView&, IndexPath indexPath) {
    if (indexPath.section != 1)
        return;
    QPointer<KeepAwakeSwitch> self(this);
    promptInstallHelperIfNeeded([self] {
        if (self)
            self->enableLidSleep();
    });
}

void KeepAwakeSwitch::startCaffeinate() {
    caffeinate_->start();
}

void KeepAwakeSwitch::terminateCaffeinate() {
    caffeinate_->terminate();
}

void KeepAwakeSwitch::restoreScreenPower() {
    if (auto* power = env().find<ScreenPower>())
        power->restoreLeftOff();
}

void KeepAwakeSwitch::caffeinateEnded(const ProcessResult& result) {
    failure_ = toolFailureReason(result);
    logError(QStringLiteral("Keep Awake: caffeinate ended unexpectedly (status %1): %2")
                 .arg(result.exitStatus)
                 .arg(*failure_));
    // Nothing keeps the machine awake any more: say so rather than show a switch that lies.
    timer_.clear();
    turnOff();
}

void KeepAwakeSwitch::scheduleTurnOff(std::optional<QDateTime> fireDate) {
    if (!fireDate) {
        const auto interval =
            IntervalSelections::fromRawValue(env().standardDefaults->doubleForKey(key(kKeepAwakeInterval)));
        if (interval && *interval != IntervalSelection::indefinitely)
            fireDate = env().clock().now().addSecs(static_cast<qint64>(IntervalSelections::rawValue(*interval)));
    }
    timer_.clear();
    if (!fireDate)
        return;
    QPointer<KeepAwakeSwitch> self(this);
    timer_.arm(*fireDate, [self] {
        if (self)
            self->turnOff();
    });
}

void KeepAwakeSwitch::turnOff() {
    terminateCaffeinate();
    setState(StateValue::off);
    needsStateUpdateSubject->send(false);
    env().standardDefaults->set(key(kEnableKeepAwakeKey), false);
    // Sleep with the lid closed comes back with the rest.
    if (lidOptionChosen())
        setLidSleepDisabled(false);
}

void KeepAwakeSwitch::restoreTimer() {
    const auto stored = timer_.storedDate();
    if (!stored || *stored <= env().clock().now())
        return;
    scheduleTurnOff(*stored);
    needsStateUpdateSubject->send(false);
}

void KeepAwakeSwitch::reloadSelectedInterval() {
    const auto interval =
        IntervalSelections::fromRawValue(env().standardDefaults->doubleForKey(key(kKeepAwakeInterval)));
    selectedIntervalIndex = IntervalSelections::index(interval.value_or(IntervalSelection::indefinitely));
}

void KeepAwakeSwitch::intervalDidChange() {
    reloadSelectedInterval();
    // While off, the choice only waits for the next turn-on.
    if (!env().standardDefaults->boolForKey(key(kEnableKeepAwakeKey)))
        return;
    terminateCaffeinate();
    startCaffeinate();
    scheduleTurnOff();
    needsStateUpdateSubject->send(false);
}

bool KeepAwakeSwitch::lidOptionChosen() const {
    return env().standardDefaults->boolForKey(key(kKeepAwakeDisableSleep));
}

void KeepAwakeSwitch::setLidSleepDisabled(bool disabled) {
    holdLidSwitch(disabled);
    const std::shared_ptr<HelperProtocol> helper = RemoteHelperSource::of(env()).remoteHelper();
    if (!helper)
        return;
    if (!disabled) {
        helper->enableSleepWhenClosingLidWithCompletion([](int) {});
        return;
    }
    QPointer<KeepAwakeSwitch> self(this);
    helper->disableSleepWhenClosingLidWithCompletion([self](int status) {
        if (self)
            self->disableLidSleepReply(status);
    });
}

void KeepAwakeSwitch::holdLidSwitch(bool hold) {
    if (!hold) {
        lidFailure_.reset();
        lidHold_.reset();
        return;
    }
    QPointer<KeepAwakeSwitch> self(this);
    // The new share is taken before an older one of this switch goes, so the
    // block is never given back in between (a refused one is asked for again).
    lidHold_ = env().require<LidSwitchBlocker>().hold([self](bool held, const QString& why) {
        if (!self)
            return;
        if (held)
            self->lidFailure_.reset();
        else
            self->lidFailure_ = why.left(200);
        if (!held)
            logError(QStringLiteral("Keep Awake: the lid switch is not held: %1").arg(why));
        self->needsStateUpdateSubject->send(false);
    });
}

void KeepAwakeSwitch::disableLidSleep() {
    if (state() == StateValue::on)
        setLidSleepDisabled(true);
    env().standardDefaults->set(key(kKeepAwakeDisableSleep), true);
}

void KeepAwakeSwitch::enableLidSleep() {
    setLidSleepDisabled(false);
    env().standardDefaults->set(key(kKeepAwakeDisableSleep), false);
}

void KeepAwakeSwitch::disableLidSleepReply(int exitStatus) {
    if (exitStatus != 0)
        return;
    QPointer<KeepAwakeSwitch> self(this);
    env().require<PowerSource>().timeRemainingEstimate([self](double seconds) {
        if (!self || seconds == PowerSource::kUnlimited)
            return;
        self->env().require<UserNotificationCenter>().requestAuthorization(
            UserNotificationCenter::alert | UserNotificationCenter::sound, [self](bool granted) {
                if (self)
                    self->postDisableSleepNotification(granted);
            });
    });
}

void KeepAwakeSwitch::postDisableSleepNotification(bool authorized) {
    if (!authorized) {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->showDisableSleepPrompt();
        return;
    }
    Localization& localization = *env().localization;
    const UserNotificationRequest request{
        QString::fromLatin1(AppDelegate::kKeepAwakeNotificationIdentifier),
        localization.localized(QStringLiteral("keep-awake.disable-sleep-title")),
        localization.localized(QStringLiteral("keep-awake.disable-sleep-description"))};
    postNotificationAfter(env(), request);
}

void KeepAwakeSwitch::readSleepDisabled(std::function<void(bool)> completion) {
    startSystemTool(QStringLiteral("/usr/bin/pmset"), {QStringLiteral("-g")},
                    [completion = std::move(completion)](const ProcessResult& result) {
                        completion(PmsetOutput::isSleepDisabled(result.standardOutput));
                    });
}

} // namespace zv
