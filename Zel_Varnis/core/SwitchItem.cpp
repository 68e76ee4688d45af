#include "Zel_Varnis/core/SwitchItem.h"

#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/core/HelperInstallGate.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "platform/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/reactive/Operators.h"
#include "platform/services/Analytics.h"
#include "platform/system/SystemInfo.h"

#include <utility>

namespace zv {

SwitchItem::SwitchItem() : needsStateUpdateSubject(Subject<bool>::create()), env_(Environment::current()) {
    QPointer<SwitchItem> weakSelf(this);
    cancellable_ = rx::debounce<bool>(needsStateUpdateSubject, *env_.scheduler, kStateUpdateDebounce)
                       ->subscribe([weakSelf](const bool& force) {
                           if (!weakSelf)
                               return;
                           if (std::exchange(weakSelf->readAgain_, false))
                               weakSelf->state_ = weakSelf->currentState();
                           if (auto* delegate = weakSelf->delegate())
                               delegate->refresh(force);
                       });
}

SwitchItem::~SwitchItem() = default;

void SwitchItem::needImplementation() {
    fatal(QStringLiteral("Need Implementation"));
}

QString SwitchItem::identifier() const {
    if (!identifier_.isEmpty())
        return identifier_;
    // Made with arguments of its own rather than by name: still its class's registration.
    if (const auto name = SwitchRegistry::shared().classNameOf(typeid(*this)))
        return *name;
    needImplementation();
}
QString SwitchItem::title() const {
    needImplementation();
}
std::optional<StatusInfo> SwitchItem::statusInfo() const {
    return std::nullopt;
}
StateValue SwitchItem::currentState() {
    needImplementation();
}
bool SwitchItem::isEnabled() const {
    return true;
}
std::optional<QString> SwitchItem::onImageName() const {
    return std::nullopt;
}
std::optional<QString> SwitchItem::offImageName() const {
    return std::nullopt;
}
double SwitchItem::dropDownHeight() const {
    return 0.0;
}

void SwitchItem::checkUpdate() {
    state_ = currentState();
    needsStateUpdateSubject->send(false);
}

void SwitchItem::operate(StateValue, std::function<void()>) {
    needImplementation();
}

void SwitchItem::updateSwitchButton(const std::optional<StatusInfo>& statusInfo, bool isEnabled, StateValue state) {
    auto* d = delegate();
    if (!d)
        return;
    d->updateSwitchButton(isEnabled, state);
    d->updateStatusInfo(statusInfo);
}

bool SwitchItem::performShortcutAction() {
    const StateValue newState = state_ == StateValue::on ? StateValue::off : StateValue::on;
    state_ = newState;
    QPointer<SwitchItem> weakSelf(this);
    operate(newState, [weakSelf] {
        if (weakSelf)
            weakSelf->sendStateUpdate();
    });
    // What the switch is now: one that refused (a display without the
    // feature, a permission missing) has set itself back to off.
    return state_ == StateValue::on;
}

void SwitchItem::sendStateUpdate() {
    needsStateUpdateSubject->send(false);
}

void SwitchItem::runOperateSteps(const OperateSteps& steps, const std::function<void()>& completion) {
    if (!steps.permitted || steps.permitted()) {
        if (steps.change)
            steps.change();
        if (steps.afterDelay)
            env_.scheduler->after(steps.delay, steps.afterDelay);
    } else {
        setState(StateValue::off);
        needsStateUpdateSubject->send(false);
    }
    if (completion)
        completion();
}

void SwitchItem::showFailureBriefly(const QString& description, StateValue requested) {
    updateSwitchButton(StatusInfo::error(description), false, requested);
    QPointer<SwitchItem> weakSelf(this);
    env_.scheduler->after(std::chrono::milliseconds(1000), [weakSelf] {
        if (!weakSelf)
            return;
        weakSelf->setState(StateValue::off);
        weakSelf->needsStateUpdateSubject->send(false);
    });
}

void SwitchItem::followPreference(const std::shared_ptr<PreferenceDomain>& domain, const QString& key) {
    if (!domain)
        return;
    QPointer<SwitchItem> weakSelf(this);
    followedPreferences_.push_back(domain->observe(key, [weakSelf](const QString&, const QVariant&) {
        if (!weakSelf)
            return;
        weakSelf->readAgain_ = true;
        weakSelf->needsStateUpdateSubject->send(false);
    }));
}

void SwitchItem::promptInstallHelperIfNeeded(const std::function<void()>& action) {
    auto& gate = env_.require<HelperInstallGate>();
    const bool installed = gate.helperIsInstalled();
    if (env_.system->osVersion().isAtLeast(11))
        logDefault(QStringLiteral("promptInstallHelperIfNeeded: %1").arg(installed ? "true" : "false"));
    if (!installed)
        gate.installAfterPanelCloses();
    if (action)
        action();
}

SwitchItemDelegate* SwitchItem::delegate() const {
    return delegateObject_ ? delegate_ : nullptr;
}

void SwitchItem::setDelegate(SwitchItemDelegate* delegate) {
    if (!delegate) {
        delegate_ = nullptr;
        delegateObject_.clear();
        return;
    }
    auto* object = dynamic_cast<QObject*>(delegate);
    if (!object)
        fatal(QStringLiteral("A switch delegate must be a QObject"));
    delegate_ = delegate;
    delegateObject_ = object;
}

void SwitchItem::recordToggle(const QString& englishName, StateValue requested, bool countToggle) {
    env_.analytics->trackEvent(QStringLiteral("Switch"), {{QStringLiteral("Item"), englishName}});
    if (requested == StateValue::on)
        env_.analytics->trackEvent(QStringLiteral("Switch ") + englishName);
    if (countToggle)
        incrementSwitchCount(*env_.standardDefaults);
}

} // namespace zv
