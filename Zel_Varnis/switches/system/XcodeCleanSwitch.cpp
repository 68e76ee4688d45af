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

#include "Zel_Varnis/core/DataStack.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace zv {
namespace {

// Set while a background measure calls directorySize: the flag its switch
// raises when it goes away.
thread_local const std::atomic<bool>* measureAbandonedFlag = nullptr;

} // namespace

// Lets a background measure reach the switch's directorySize only while the
// switch lives. Going away, the switch raises `abandoned` (so the walk stops
// at its next entry) and waits for a measure already inside directorySize.
class XcodeCleanSwitch::MeasureGuard {
public:
    explicit MeasureGuard(XcodeCleanSwitch* owner) : owner_(owner) {}

    // The size, or 0 once the switch is gone.
    qint64 measure(const QString& path) {
        XcodeCleanSwitch* owner = nullptr;
        {
            const std::lock_guard lock(mutex_);
            owner = owner_;
            if (!owner)
                return 0;
            ++running_;
        }
        measureAbandonedFlag = &abandoned_;
        const qint64 size = owner->directorySize(path);
        measureAbandonedFlag = nullptr;
        const std::lock_guard lock(mutex_);
        if (--running_ == 0)
            idle_.notify_all();
        return size;
    }

    void release() {
        abandoned_ = true;
        std::unique_lock lock(mutex_);
        owner_ = nullptr;
        idle_.wait(lock, [this] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::atomic<bool> abandoned_{false};
    XcodeCleanSwitch* owner_;
    int running_ = 0;
};

XcodeCleanSwitch::XcodeCleanSwitch(QString path)
    : derivedDataPath(std::move(path)), measureGuard_(std::make_shared<MeasureGuard>(this)) {
    // The size shown is measured again when the panel opens: a folder may
    // shrink deep inside with no change among the entries that are looked at.
    QPointer<XcodeCleanSwitch> weakSelf(this);
    panelObservation_ = env().notifications->addObserver(
        QString::fromLatin1(DataStack::kSwitchPanelWillOpenNotification), this, [weakSelf](const Notification&) {
            if (weakSelf)
                weakSelf->panelOpened_ = true;
        });
}

XcodeCleanSwitch::~XcodeCleanSwitch() {
    panelObservation_.cancel();
    measureGuard_->release();
}

bool XcodeCleanSwitch::measureAbandoned() {
    return measureAbandonedFlag && measureAbandonedFlag->load();
}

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
    return tree ? tree->size([] { return measureAbandoned(); }) : 0;
}

void XcodeCleanSwitch::measureInBackground(const QString& path, std::function<void(qint64)> done) {
    Scheduler* scheduler = env().scheduler;
    env().require<BackgroundQueue>().async([scheduler, guard = measureGuard_, path, done = std::move(done)] {
        const qint64 size = guard->measure(path);
        scheduler->post([done, size] {
            if (done)
                done(size);
        });
    });
}

void XcodeCleanSwitch::refreshSize(const QString& path, bool force, std::function<void(qint64)> completion) {
    const auto newest = latestModificationDate(path);
    const bool changed = newest != modificationDate;
    if (!changed && !force)
        return;
    if (!force) {
        // The folder changed since the last clean: what it left is no longer told.
        keptStayed_ = 0;
        keptOtherMounts_ = 0;
    }
    modificationDate = newest;
    ++sizeGeneration_;
    statusInfo_ =
        StatusInfo::info(env().localization->localized(QStringLiteral("xcode-clean.derived-data-calculating")));
    needsStateUpdateSubject->send(false);
    measureInBackground(path, std::move(completion));
}

// The size shown measured again, keeping it on the row meanwhile; one such
// measure at a time, none while a clean runs, and none where no size shows.
void XcodeCleanSwitch::remeasureQuietly() {
    if (remeasuring_ || cleaning_ > 0 || !modificationDate)
        return;
    remeasuring_ = true;
    const quint64 generation = ++sizeGeneration_;
    QPointer<XcodeCleanSwitch> weakSelf(this);
    measureInBackground(derivedDataPath, [weakSelf, generation](qint64 bytes) {
        if (!weakSelf)
            return;
        weakSelf->remeasuring_ = false;
        if (weakSelf->sizeGeneration_ == generation)
            weakSelf->showSize(bytes);
    });
}

void XcodeCleanSwitch::showSize(qint64 bytes) {
    const Localization& texts = *env().localization;
    if (keptStayed_ > 0) {
        // After a clean that left entries behind the line keeps saying so
        // (until the folder changes), whatever their size.
        statusInfo_ = StatusInfo::error(texts.localizedPlural(QStringLiteral("xcode-clean.derived-data-%@-stayed"),
                                                              keptStayed_, {formatByteCount(bytes)}));
    } else {
        const QString text =
            bytes == 0 ? texts.localized(QStringLiteral("xcode-clean.empty")) : formatByteCount(bytes);
        statusInfo_ = StatusInfo::info(texts.localizedFormat(QStringLiteral("xcode-clean.derived-data-%@"), {text}));
    }
    // Another file system inside is never measured nor emptied: the line
    // says so first, where the row has room for it.
    if (keptOtherMounts_ > 0)
        statusInfo_->text =
            texts.localizedPlural(QStringLiteral("xcode-clean.other-file-systems"), keptOtherMounts_) +
            QStringLiteral("; ") + statusInfo_->text;
    needsStateUpdateSubject->send(false);
}

StateValue XcodeCleanSwitch::currentState() {
    const bool panelOpened = std::exchange(panelOpened_, false);
    const quint64 before = sizeGeneration_;
    QPointer<XcodeCleanSwitch> weakSelf(this);
    refreshSize(derivedDataPath, false, [weakSelf](qint64 bytes) {
        if (weakSelf)
            weakSelf->showSize(bytes);
    });
    if (panelOpened && sizeGeneration_ == before)
        remeasureQuietly();
    return StateValue::off;
}

void XcodeCleanSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Xcode Clean"), requested, false);
    if (requested == StateValue::on) {
        ++cleaning_;
        ++sizeGeneration_;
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
        qint64 otherMounts = 0;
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
            if (!queue.isStopping()) {
                // Another file system inside stays by design, and so do the
                // folders that hold it; anything else left could not be
                // entered or removed (at least one entry, when something
                // made the removal fail).
                const FileTree::Census left = tree->census();
                otherMounts = left.otherMounts;
                stayed = left.entries - left.foldersHoldingMounts;
                if (!emptied && stayed == 0 && otherMounts == 0)
                    stayed = 1;
                if (stayed > 0)
                    logError(QStringLiteral("Derived data: %1 entries could not be removed").arg(stayed),
                             QStringLiteral("xcode-clean"));
                if (otherMounts > 0)
                    logInfo(QStringLiteral("Derived data: %1 other file systems inside were left alone").arg(otherMounts),
                            QStringLiteral("xcode-clean"));
            }
        }
        scheduler->post([weakSelf, stayed, otherMounts] {
            if (weakSelf)
                weakSelf->finishCleaning(stayed, otherMounts);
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

void XcodeCleanSwitch::finishCleaning(qint64 stayed, qint64 otherMounts) {
    const Localization& texts = *env().localization;
    QStringList left;
    if (stayed > 0)
        left << texts.localizedPlural(QStringLiteral("xcode-clean.stayed"), stayed);
    if (otherMounts > 0)
        left << texts.localizedPlural(QStringLiteral("xcode-clean.other-file-systems"), otherMounts);
    if (left.isEmpty())
        statusInfo_ = StatusInfo::info(texts.localized(QStringLiteral("xcode-clean.cleaned-successfully")));
    else if (stayed > 0)
        statusInfo_ = StatusInfo::error(left.join(QStringLiteral(", ")));
    else
        statusInfo_ = StatusInfo::info(left.join(QStringLiteral(", ")));
    cleaning_ = std::max(0, cleaning_ - 1);
    modificationDate.reset();
    needsStateUpdateSubject->send(false);
    QPointer<XcodeCleanSwitch> weakSelf(this);
    env().scheduler->after(std::chrono::milliseconds(1000), [weakSelf, stayed, otherMounts] {
        if (!weakSelf)
            return;
        weakSelf->setState(StateValue::off);
        weakSelf->keptStayed_ = stayed;
        weakSelf->keptOtherMounts_ = otherMounts;
        weakSelf->refreshSize(weakSelf->derivedDataPath, true, [weakSelf](qint64 bytes) {
            if (weakSelf)
                weakSelf->showSize(bytes);
        });
        weakSelf->env().require<SoundPlayer>().play(QStringLiteral("xcode-clean-sound"));
    });
}

} // namespace zv
