#include "Zel_Varnis/switches/system/EmptyTrashSwitch.h"

#include "Zel_Varnis/core/ScriptResource.h"
#include "Zel_Varnis/switches/system/AutomationPermission.h"
#include "platform/Environment.h"
#include "platform/foundation/AsciiText.h"
#include "platform/services/Localization.h"

#include <QPointer>

namespace zv {

EmptyTrashSwitch::~EmptyTrashSwitch() {
    stopCheckTimer();
}

QString EmptyTrashSwitch::title() const {
    return env().localization->localized(QStringLiteral("empty-trash.title"));
}

std::optional<QString> EmptyTrashSwitch::offImageName() const {
    return currentItemsCount != 0 ? QStringLiteral("emptyTrashOff") : QStringLiteral("emptyTrashOn");
}

qint64 EmptyTrashSwitch::parseItemsCount(const std::optional<QString>& answer) {
    if (!answer)
        return 0;
    QStringView digits(*answer);
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (!ascii::isRunOf(digits, 1, digits.size(), ascii::isDigit))
        return 0;
    bool ok = false;
    const qint64 count = answer->toLongLong(&ok, 10);
    return ok ? count : 0; // too large for 64 bits: 0
}

void EmptyTrashSwitch::countTrashItems(std::function<void(qint64)> then) {
    if (!checkAutomationPermission(title(), AutomationTarget::finder)) {
        then(0);
        return;
    }
    // The count comes from a script child: the row keeps what it shows until it answers.
    QPointer<EmptyTrashSwitch> weakSelf(this);
    runScriptResourceForValue(ScriptResource::trashGetItemsCount,
                              [weakSelf, then](const std::optional<QString>& answer) {
                                  if (weakSelf)
                                      then(parseItemsCount(answer));
                              });
}

void EmptyTrashSwitch::updateItemsCount() {
    countTrashItems([this](qint64 count) {
        currentItemsCount = count;
        statusInfo_ = StatusInfo::info(
            env().localization->localizedPlural(QStringLiteral("empty-trash.trash-items"), currentItemsCount));
        needsStateUpdateSubject->send(false);
    });
}

void EmptyTrashSwitch::checkEmptied() {
    countTrashItems([this](qint64 count) {
        currentItemsCount = count;
        if (currentItemsCount != 0)
            return;
        statusInfo_ =
            StatusInfo::info(env().localization->localizedPlural(QStringLiteral("empty-trash.trash-items"), 0));
        setState(StateValue::off);
        needsStateUpdateSubject->send(false);
        stopCheckTimer();
    });
}

void EmptyTrashSwitch::stopCheckTimer() {
    if (itemsCountCheckTimer_)
        env().scheduler->cancel(*itemsCountCheckTimer_);
    itemsCountCheckTimer_.reset();
}

StateValue EmptyTrashSwitch::currentState() {
    QPointer<EmptyTrashSwitch> weakSelf(this);
    env().scheduler->post([weakSelf] {
        if (!weakSelf)
            return;
        weakSelf->updateItemsCount();
        weakSelf->stopCheckTimer();
    });
    return StateValue::off;
}

void EmptyTrashSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Empty Trash"), requested);
    runOperateSteps({[this] { return checkAutomationPermission(title(), AutomationTarget::finder); },
                     [this] {
                         statusInfo_ = StatusInfo::info(
                             env().localization->localized(QStringLiteral("empty-trash.emptying-the-trash")));
                         needsStateUpdateSubject->send(false);
                         // A second press while the Trash empties replaces the running check
                         // rather than leaving it to run for ever.
                         stopCheckTimer();
                         QPointer<EmptyTrashSwitch> weakSelf(this);
                         itemsCountCheckTimer_ = env().scheduler->every(std::chrono::milliseconds(1000), [weakSelf] {
                             if (weakSelf)
                                 weakSelf->onCheckStatus();
                         });
                     },
                     std::chrono::milliseconds(500), [] { runScriptResourceInTask(ScriptResource::emptyTrash); }},
                    completion);
}

} // namespace zv
