#include "Zel_Varnis/switches/system/EmptyPasteboardSwitch.h"

#include "Zel_Varnis/core/DefaultsKey.h"
#include "platform/Environment.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/foundation/Scheduler.h"
#include "platform/services/Localization.h"

#include <QPointer>

namespace zv {

QString EmptyPasteboardSwitch::title() const {
    return env().localization->localized(QStringLiteral("empty-pasteboard.title"));
}

bool EmptyPasteboardSwitch::isEnabled() const {
    return env().require<Pasteboard>().itemCount() > 0;
}

void EmptyPasteboardSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Empty Pasteboard"), requested, false);
    if (requested == StateValue::on) {
        env().require<Pasteboard>().clearContents();
        statusInfo_ =
            StatusInfo::info(env().localization->localized(QStringLiteral("empty-pasteboard.emptying-pasteboard")));
        needsStateUpdateSubject->send(false);
        QPointer<EmptyPasteboardSwitch> weakSelf(this);
        env().scheduler->after(std::chrono::milliseconds(1000), [weakSelf] {
            if (!weakSelf)
                return;
            weakSelf->statusInfo_.reset();
            weakSelf->setState(StateValue::off);
            weakSelf->needsStateUpdateSubject->send(false);
        });
    }
    // This switch counts its toggle after the work.
    incrementSwitchCount(*env().standardDefaults);
    if (completion)
        completion();
}

} // namespace zv
