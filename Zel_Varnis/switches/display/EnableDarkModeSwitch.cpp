#include "Zel_Varnis/switches/display/EnableDarkModeSwitch.h"

#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/core/PreferencesTab.h"
#include "Zel_Varnis/core/Utilities.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/switches/display/DarkModeSchedule.h"
#include "Zel_Varnis/switches/display/DarkModeScripts.h"
#include "Zel_Varnis/switches/display/LocationResult.h"
#include "Zel_Varnis/switches/display/ScheduleTimer.h"
#include "Zel_Varnis/switches/display/SunriseSunset/SunriseSunset.h"
#include "Zel_Varnis/switches/display/ZelVarnisLocationManager.h"
#include "platform/Environment.h"
#include "platform/devices/LocationProvider.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Scheduler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/ModifierKeys.h"
#include "platform/reactive/Operators.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"
#include "platform/system/WakeMonitor.h"

namespace zv {
namespace {

constexpr std::chrono::seconds kLocationSettleDelay{1};

QString switchTypeName(DarkModeSwitchType type) {
    switch (type) {
    case DarkModeSwitchType::manual:
        break;
    case DarkModeSwitchType::sunriseToSunset:
        return QStringLiteral("SunriseToSunset");
    case DarkModeSwitchType::customTime:
        return QStringLiteral("CustomTime");
    }
    return QStringLiteral("Manually");
}

StateValue onWhen(bool on) {
    return on ? StateValue::on : StateValue::off;
}

} // namespace

EnableDarkModeSwitch::EnableDarkModeSwitch()
    : viewModel_(std::make_unique<DarkModeViewModel>(*Environment::current().standardDefaults,
                                                     Environment::current().clock())) {
    Environment& e = env();
    registerDarkModeScheduleDefaults(*e.standardDefaults, e.clock());
    QPointer<EnableDarkModeSwitch> weakSelf(this);
    // Without a wake source the timer still fires on time after a suspend (the scheduler's `at`).
    if (auto* wake = e.find<WakeMonitor>())
        observations_.push_back(wake->observeWake([weakSelf] {
            if (weakSelf)
                weakSelf->checkTimerAfterWake();
        }));
    observations_.push_back(e.notifications->addObserver(
        QString::fromLatin1(ZelVarnisLocationManager::kDidUpdateLocation), this, [weakSelf](const Notification& n) {
            const auto result = LocationResult::from(n);
            if (weakSelf && result)
                weakSelf->handleLocationResult(*result);
        }));
    bindViewModel();
    observeCustomTimes();
    // A change of appearance made elsewhere (the desktop's own settings) shows on the row.
    if (auto global = e.preferences->globalDomain())
        observations_.push_back(global->observe(QString::fromLatin1(DarkModeKeys::kInterfaceStyle),
                                                [weakSelf](const QString&, const QVariant&) {
                                                    if (weakSelf)
                                                        weakSelf->viewModel_->checkStatus = true;
                                                }));
    refreshStaleLocation();
}

EnableDarkModeSwitch::~EnableDarkModeSwitch() {
    observations_.clear();
    invalidateTimer();
}

QString EnableDarkModeSwitch::title() const {
    return env().localization->localized(QStringLiteral("dark-mode"));
}

bool EnableDarkModeSwitch::isEnabled() const {
    return !viewModel_->isFetchingLocation.value();
}

double EnableDarkModeSwitch::dropDownHeight() const {
    return DropDownView::contentHeight(QList<int>{3, 1});
}

void EnableDarkModeSwitch::bindViewModel() {
    DarkModeViewModel& model = *viewModel_;
    UserDefaults* defaults = env().standardDefaults;
    QPointer<EnableDarkModeSwitch> weakSelf(this);

    anyCancellableSet_.push_back(
        rx::dropFirst(model.switchType.publisher())->subscribe([weakSelf, defaults](const DarkModeSwitchType& type) {
            if (weakSelf)
                defaults->set(QString::fromLatin1(DarkModeViewModel::kSwitchType), static_cast<qint64>(type));
        }));
    anyCancellableSet_.push_back(
        model.autoScheduleIsToggledOn.publisher()->subscribe([weakSelf, defaults](const bool& on) {
            if (weakSelf)
                defaults->set(QString::fromLatin1(DarkModeViewModel::kEnableAutoSchedule), on);
        }));
    anyCancellableSet_.push_back(
        model.schedulePublisher()->subscribe([weakSelf](const std::optional<ScheduleInfo>& info) {
            if (!weakSelf)
                return;
            if (info)
                weakSelf->schedule(*info);
            else
                weakSelf->invalidateTimer();
        }));
    anyCancellableSet_.push_back(
        rx::dropFirst(model.darkModeIsToggleOn.publisher())->subscribe([defaults](const bool& dark) {
            if (dark != isSystemDarkMode(*defaults))
                runDarkModeScript(dark);
        }));
    anyCancellableSet_.push_back(
        rx::removeDuplicates(model.isFetchingLocation.publisher())->subscribe([weakSelf](const bool& fetching) {
            if (!weakSelf || !fetching)
                return;
            weakSelf->locationUnavailable_ = false;
            weakSelf->startUpdatingLocation();
        }));
    anyCancellableSet_.push_back(model.checkStatus.publisher()->subscribe([weakSelf](const bool&) {
        if (!weakSelf)
            return;
        DarkModeViewModel& m = *weakSelf->viewModel_;
        const auto& timer = m.autoScheduleTimer.value();
        const bool on = m.switchType.value() == DarkModeSwitchType::manual
                            ? isSystemDarkMode(*weakSelf->env().standardDefaults)
                            : timer && timer->isValid();
        weakSelf->setState(onWhen(on));
        weakSelf->needsStateUpdateSubject->send(false);
    }));
    anyCancellableSet_.push_back(model.statePublisher()->subscribe([weakSelf](const StateValue& state) {
        if (!weakSelf)
            return;
        weakSelf->setState(state);
        weakSelf->needsStateUpdateSubject->send(false);
    }));
}

void EnableDarkModeSwitch::observeCustomTimes() {
    QPointer<EnableDarkModeSwitch> weakSelf(this);
    for (const char* key : {DarkModeKeys::kFromDate, DarkModeKeys::kToDate})
        observations_.push_back(
            env().standardDefaults->observe(QString::fromLatin1(key), [weakSelf](const QString&, const QVariant&) {
                if (weakSelf)
                    weakSelf->customTimesChanged();
            }));
}

void EnableDarkModeSwitch::customTimesChanged() {
    // The same type again computes the schedule from the new times.
    viewModel_->switchType = viewModel_->switchType.value();
    const auto [from, to] = customScheduleDates(*env().standardDefaults, env().clock());
    logDefault(QStringLiteral("EnableDarkModeSwitch changed manual on and off: (%1, %2)")
                   .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate)));
}

StateValue EnableDarkModeSwitch::currentState() {
    viewModel_->checkStatus = true;
    refreshStaleLocation();
    return state();
}

bool EnableDarkModeSwitch::sunScheduleChosen() const {
    return viewModel_->switchType.value() == DarkModeSwitchType::sunriseToSunset &&
           viewModel_->autoScheduleIsToggledOn.value();
}

void EnableDarkModeSwitch::refreshStaleLocation() {
    if (!sunScheduleChosen() || viewModel_->isFetchingLocation.value() || refreshingLocation_)
        return;
    const Environment& e = env();
    const auto fixed = storedLocationDate(*e.standardDefaults, QString::fromLatin1(DarkModeViewModel::kLocation));
    if (!fixed || fixed->secsTo(e.clock().now()) < 24 * 3600)
        return;
    refreshingLocation_ = true;
    startUpdatingLocation();
}

std::optional<StatusInfo> EnableDarkModeSwitch::statusInfo() const {
    const Localization& texts = *env().localization;
    const auto& timer = viewModel_->autoScheduleTimer.value();
    const bool dark = isSystemDarkMode(*env().standardDefaults);
    if (timer && timer->isValid()) {
        if (viewModel_->switchType.value() == DarkModeSwitchType::sunriseToSunset)
            return StatusInfo::info(texts.localized(dark ? QStringLiteral("will-turn-off-at-sunrise")
                                                         : QStringLiteral("will-turn-on-at-sunset")));
        const auto [from, to] = customScheduleDates(*env().standardDefaults, env().clock());
        return StatusInfo::info(dark ? texts.localizedFormat(QStringLiteral("will-turn-off-at-%@"), {formatted(to)})
                                     : texts.localizedFormat(QStringLiteral("will-turn-on-at-%@"), {formatted(from)}));
    }
    if (viewModel_->isFetchingLocation.value())
        return StatusInfo::info(texts.localized(QStringLiteral("dark-mode.requesting-location")));
    if (locationUnavailable_ && viewModel_->switchType.value() == DarkModeSwitchType::sunriseToSunset)
        return StatusInfo::error(texts.localized(QStringLiteral("dark-mode.location-is-not-available")));
    return std::nullopt;
}

void EnableDarkModeSwitch::operate(StateValue requested, std::function<void()> completion) {
    Environment& e = env();
    const bool on = requested == StateValue::on;
    e.analytics->trackEvent(QStringLiteral("Switch"), {{QStringLiteral("Item"), QStringLiteral("Dark Mode")}});
    if (on)
        e.analytics->trackEvent(QStringLiteral("Switch Dark Mode"),
                                {{QStringLiteral("Switch Type"), switchTypeName(viewModel_->switchType.value())}});
    incrementSwitchCount(*e.standardDefaults);

    // Option alone (Caps Lock off too) keeps application windows light while the desktop goes dark.
    if (ModifierKeys::current() == Qt::AltModifier && !ModifierKeys::isCapsLockOn()) {
        if (auto global = e.preferences->globalDomain()) {
            const QString key = QString::fromLatin1(DarkModeKeys::kRequiresAquaAppearance);
            if (on)
                global->setValue(key, true);
            else
                global->removeValue(key);
        }
    }

    if (viewModel_->switchType.value() == DarkModeSwitchType::manual)
        viewModel_->darkModeIsToggleOn = on;
    else
        viewModel_->autoScheduleIsToggledOn = on;
    if (completion)
        completion();
}

int EnableDarkModeSwitch::numberOfItems(DropDownView*, int section) {
    return section == 0 ? 3 : 1;
}

DropDownViewItem* EnableDarkModeSwitch::item(DropDownView* dropDownView, IndexPath indexPath) {
    auto* row = ItemIdentifiable::instantiate<DropDownViewItem>(dropDownView);
    const Localization& texts = *env().localization;
    if (indexPath.section != 0) {
        row->setTitle(texts.localized(QStringLiteral("dark-mode.settings")));
        row->setSelectedShowingCheck(false);
        return row;
    }
    const DarkModeSwitchType type = viewModel_->switchType.value();
    switch (indexPath.item) {
    case 0:
        row->setTitle(texts.localized(QStringLiteral("dark-mode.switch-manually")));
        row->setSelectedShowingCheck(type == DarkModeSwitchType::manual);
        break;
    case 1:
        row->setTitle(texts.localized(QStringLiteral("schedule-from-sunrise-to-sunset")));
        row->setSelectedShowingCheck(type == DarkModeSwitchType::sunriseToSunset);
        break;
    default: {
        const auto [from, to] = customScheduleDates(*env().standardDefaults, env().clock());
        row->setTitle(texts.localizedFormat(QStringLiteral("dark-mode.schedule-from-%@-to-%@"),
                                            {formatted(from), formatted(to)}));
        row->setSelectedShowingCheck(type == DarkModeSwitchType::customTime);
        break;
    }
    }
    return row;
}

void EnableDarkModeSwitch::didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) {
    if (indexPath.section == 0) {
        viewModel_->switchType = darkModeSwitchTypeFromRaw(indexPath.item).value_or(DarkModeSwitchType::manual);
        return;
    }
    const auto rows = dropDownView.viewItems.value(indexPath.section);
    if (indexPath.item >= 0 && indexPath.item < rows.size())
        rows.at(indexPath.item)->setSelectedShowingCheck(false);
    if (auto* delegate = AppDelegate::shared())
        delegate->showPreferences(PreferencesTab::customize(QString::fromLatin1(kIdentifier)));
}

void EnableDarkModeSwitch::handleLocationResult(const LocationResult& result) {
    Environment& e = env();
    QPointer<EnableDarkModeSwitch> weakSelf(this);
    refreshingLocation_ = false;
    const auto clearFetchingLater = [&e, weakSelf] {
        e.scheduler->after(kLocationSettleDelay, [weakSelf] {
            if (weakSelf)
                weakSelf->viewModel_->isFetchingLocation = false;
        });
    };
    if (result.location) {
        // Kept for the next start, which then needs no fix before it can schedule.
        storeLocation(*e.standardDefaults, QString::fromLatin1(DarkModeViewModel::kLocation), *result.location,
                      e.clock().now());
        locationUnavailable_ = false;
        viewModel_->location = *result.location;
        stopUpdatingLocation();
        clearFetchingLater();
        return;
    }
    if (const auto stored = storedLocation(*e.standardDefaults, QString::fromLatin1(DarkModeViewModel::kLocation))) {
        // The stored place serves; the row must not stay disabled waiting for another answer.
        viewModel_->location = *stored;
        stopUpdatingLocation();
        clearFetchingLater();
        return;
    }
    e.scheduler->after(kLocationSettleDelay, [&e, weakSelf] {
        if (!weakSelf)
            return;
        weakSelf->updateSwitchButton(
            StatusInfo::error(e.localization->localized(QStringLiteral("dark-mode.location-is-not-available"))), false,
            weakSelf->state());
        e.scheduler->after(kLocationSettleDelay, [weakSelf] {
            if (!weakSelf)
                return;
            weakSelf->locationUnavailable_ = true;
            weakSelf->viewModel_->isFetchingLocation = false;
            weakSelf->viewModel_->autoScheduleIsToggledOn = false;
        });
    });
}

void EnableDarkModeSwitch::startUpdatingLocation() {
    if (auto* manager = ZelVarnisLocationManager::shared()) {
        manager->locationManager().startUpdatingLocation();
        return;
    }
    // No location service at all: answered as a failed request, so the row does not wait forever.
    QPointer<EnableDarkModeSwitch> weakSelf(this);
    env().scheduler->post([weakSelf] {
        if (weakSelf)
            weakSelf->handleLocationResult(LocationResult::failure(QStringLiteral("No location service is available")));
    });
}

void EnableDarkModeSwitch::stopUpdatingLocation() {
    if (auto* manager = ZelVarnisLocationManager::shared())
        manager->locationManager().stopUpdatingLocation();
}

void EnableDarkModeSwitch::schedule(const ScheduleInfo& info) {
    invalidateTimer();
    const QDateTime now = env().clock().now();
    const QDateTime& off = info.turnOffDate;
    const QDateTime& on = info.turnOnDate;
    // A boundary belongs to the period it begins: recomputed at the very
    // instant a timer fires, the schedule moves on instead of undoing the change.
    if (!info.isSunriseSunsetBased) {
        if (off < on) {
            // Dark in the night.
            if (now >= on)
                scheduleTurnOff(off);
            else if (now >= off)
                scheduleTurnOn(on);
            else
                scheduleTurnOff(off);
        } else if (now >= on && now < off) {
            // Dark by day.
            scheduleTurnOff(off);
        } else {
            scheduleTurnOn(on);
        }
        return;
    }
    if (now >= off && now < on) {
        scheduleTurnOn(on);
    } else if (now >= on) {
        // Tomorrow's own sunrise: today's a day later is minutes off, and an
        // hour off across a change of the clocks, and the schedule computed
        // when that timer fires would turn the appearance dark again.
        if (const auto& where = viewModel_->location.value()) {
            const QDate tomorrow = now.toLocalTime().date().addDays(1);
            const SunriseSunset sun(QDateTime(tomorrow, QTime(12, 0), Qt::LocalTime), where->latitude,
                                    where->longitude);
            const auto nextSunrise = sun.sunrise();
            if (nextSunrise && now < *nextSunrise)
                scheduleTurnOff(*nextSunrise);
        }
    } else {
        scheduleTurnOff(off);
    }
}

void EnableDarkModeSwitch::scheduleTurnOff(const QDateTime& date) {
    arm(date, false);
}

void EnableDarkModeSwitch::scheduleTurnOn(const QDateTime& date) {
    arm(date, true);
}

void EnableDarkModeSwitch::arm(const QDateTime& date, bool darkAtFire) {
    Environment& e = env();
    // The period before the timer: dark until a turn-off, light until a turn-on.
    if (isSystemDarkMode(*e.standardDefaults) == darkAtFire)
        runDarkModeScript(!darkAtFire);
    // A date that is not in the future is tomorrow's: a timer for the very
    // instant it fires at would fire again at once.
    QDateTime fireDate = date;
    if (!(date > e.clock().now())) {
        const QDateTime tomorrow = date.toLocalTime().addDays(1);
        if (tomorrow.isValid())
            fireDate = tomorrow;
    }
    QPointer<EnableDarkModeSwitch> weakSelf(this);
    UserDefaults* defaults = e.standardDefaults;
    viewModel_->autoScheduleTimer = ScheduleTimer::arm(*e.scheduler, fireDate, [weakSelf, defaults, darkAtFire] {
        if (!weakSelf)
            return;
        if (isSystemDarkMode(*defaults) != darkAtFire)
            runDarkModeScript(darkAtFire);
        // The same type again publishes a fresh schedule, which arms the next timer.
        weakSelf->viewModel_->switchType = weakSelf->viewModel_->switchType.value();
    });
    needsStateUpdateSubject->send(false);
}

void EnableDarkModeSwitch::invalidateTimer() {
    if (const auto timer = viewModel_->autoScheduleTimer.value())
        timer->invalidate();
    viewModel_->autoScheduleTimer = nullptr;
    needsStateUpdateSubject->send(false);
}

void EnableDarkModeSwitch::checkTimerAfterWake() {
    const auto timer = viewModel_->autoScheduleTimer.value();
    if (timer && timer->isValid() && env().clock().now() > timer->fireDate())
        timer->fire();
}

QString EnableDarkModeSwitch::formatted(const QDateTime& date) const {
    return menuBarTimeFormatter().string(date);
}

} // namespace zv
