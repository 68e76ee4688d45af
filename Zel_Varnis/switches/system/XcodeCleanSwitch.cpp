#include "Zel_Varnis/switches/system/XcodeCleanSwitch.h"

#include "Zel_Varnis/core/DefaultsKey.h"
#include "platform/Environment.h"
#include "platform/desktop/SoundPlayer.h"
#include "platform/devices/BackgroundQueue.h"
#include "platform/devices/ByteCountFormatter.h"
#include "platform/foundation/FileTree.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"
#include "platform/services/Localization.h"

#include <QDir>
#include <QPointer>
#include <algorithm>

namespace zv {

XcodeCleanSwitch::XcodeCleanSwitch(QString path) : derivedDataPath(std::move(path)) {}

QString XcodeCleanSwitch::defaultDerivedDataPath() {
    return QDir::home().filePath(QStringLiteral("Library/Developer/Xcode/DerivedData/"));
}

QString XcodeCleanSwitch::title() const {
    return env().localization->localized(QStringLiteral("xcode-clean.title"));
}

std::optional<QDateTime> XcodeCleanSwitch::latestModificationDate(const QString& path) {
    // A link in the folder's place is no derived data: neither it nor its target is looked at.
    const auto tree = FileTree::open(path);
    return tree ? tree->latestModificationDate() : std::nullopt;
}

qint64 XcodeCleanSwitch::directorySize(const QString& folder) {
    const auto tree = FileTree::open(folder);
    return tree ? tree->size() : 0;
}

void XcodeCleanSwitch::refreshSize(const QString& path, bool force, std::function<void(qint64)> completion) {
    const auto newest = latestModificationDate(path);
    const bool changed = newest != modificationDate;
    if (!changed && !force)
        return;
    modificationDate = newest;
    statusInfo_ =
        StatusInfo::info(env().localization->localized(QStringLiteral("xcode-clean.derived-data-calculating")));
    needsStateUpdateSubject->send(false);
    Scheduler* scheduler = env().scheduler;
    env().require<BackgroundQueue>().async([scheduler, path, completion = std::move(completion)] {
        const auto tree = FileTree::open(path);
        const qint64 size = tree ? tree->size() : 0;
        scheduler->post([completion, size] {
            if (completion)
                completion(size);
        });
    });
}

void XcodeCleanSwitch::showSize(qint64 bytes, qint64 stayed) {
    const Localization& texts = *env().localization;
    if (stayed > 0) {
        // After a clean that left entries behind the line keeps saying so
        // (until the folder changes), whatever their size.
        statusInfo_ = StatusInfo::error(texts.localizedPlural(QStringLiteral("xcode-clean.derived-data-%@-stayed"),
                                                              stayed, {formatByteCount(bytes)}));
        needsStateUpdateSubject->send(false);
        return;
    }
    const QString text = bytes == 0 ? texts.localized(QStringLiteral("xcode-clean.empty")) : formatByteCount(bytes);
    statusInfo_ = StatusInfo::info(texts.localizedFormat(QStringLiteral("xcode-clean.derived-data-%@"), {text}));
    needsStateUpdateSubject->send(false);
}

StateValue XcodeCleanSwitch::currentState() {
    QPointer<XcodeCleanSwitch> weakSelf(this);
    refreshSize(derivedDataPath, false, [weakSelf](qint64 bytes) {
        if (weakSelf)
            weakSelf->showSize(bytes);
    });
    return StateValue::off;
}

void XcodeCleanSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Xcode Clean"), requested, false);
    if (requested == StateValue::on) {
        statusInfo_ =
            StatusInfo::info(env().localization->localized(QStringLiteral("xcode-clean.cleaning-derived-data")));
        needsStateUpdateSubject->send(false);
        deleteFolder(derivedDataPath);
    }
    incrementSwitchCount(*env().standardDefaults);
    if (completion)
        completion();
}

void XcodeCleanSwitch::deleteFolder(const QString& path) {
    Scheduler* scheduler = env().scheduler;
    QPointer<XcodeCleanSwitch> weakSelf(this);
    BackgroundQueue& queue = env().require<BackgroundQueue>();
    queue.async([scheduler, weakSelf, path, &queue] {
        // Everything is removed through the descriptor of the folder that
        // holds it, never by a path: a link or a mount put anywhere below,
        // even while this runs, is never followed.
        qint64 stayed = 0;
        if (const auto tree = FileTree::open(path)) {
            const qint64 count = tree->count();
            const bool emptied = tree->removeContents([&](qint64 i) {
                // Quitting stops between entries rather than waiting for the whole folder.
                if (queue.isStopping())
                    return false;
                // Entries that appeared since the count never reach 100%.
                const float fraction = static_cast<float>(i) / static_cast<float>(std::max(count, i + 1));
                scheduler->post([weakSelf, fraction] {
                    if (weakSelf)
                        weakSelf->showProgress(fraction);
                });
                return true;
            });
            if (!emptied && !queue.isStopping()) {
                // What could not be entered or removed; never less than one,
                // as something made the removal fail.
                stayed = std::max<qint64>(1, tree->count());
                logError(QStringLiteral("Derived data: %1 entries could not be removed").arg(stayed),
                         QStringLiteral("xcode-clean"));
            }
        }
        scheduler->post([weakSelf, stayed] {
            if (weakSelf)
                weakSelf->finishCleaning(stayed);
        });
    });
}

void XcodeCleanSwitch::showProgress(float fraction) {
    // Straight into the row's status line, past the debounce and the status
    // animation (which would start over at every step and never be seen).
    auto* row = delegate();
    if (!row)
        return;
    row->showStatusText(env().localization->localizedFormat(QStringLiteral("xcode-clean.cleaning-derived-data-%.0f%%"),
                                                            {double(fraction) * 100.0}));
}

void XcodeCleanSwitch::finishCleaning(qint64 stayed) {
    const Localization& texts = *env().localization;
    statusInfo_ = stayed == 0 ? StatusInfo::info(texts.localized(QStringLiteral("xcode-clean.cleaned-successfully")))
                              : StatusInfo::error(texts.localizedPlural(QStringLiteral("xcode-clean.stayed"), stayed));
    modificationDate.reset();
    needsStateUpdateSubject->send(false);
    QPointer<XcodeCleanSwitch> weakSelf(this);
    env().scheduler->after(std::chrono::milliseconds(1000), [weakSelf, stayed] {
        if (!weakSelf)
            return;
        weakSelf->setState(StateValue::off);
        weakSelf->refreshSize(weakSelf->derivedDataPath, true, [weakSelf, stayed](qint64 bytes) {
            if (weakSelf)
                weakSelf->showSize(bytes, stayed);
        });
        weakSelf->env().require<SoundPlayer>().play(QStringLiteral("xcode-clean-sound"));
    });
}

} // namespace zv
