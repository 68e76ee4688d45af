#include "Zel_Varnis/switches/system/EjectDiskSwitch.h"

#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/switches/system/SwitchSettingsRow.h"
#include "platform/Environment.h"
#include "platform/desktop/SoundPlayer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"

#include <QPointer>

namespace zv {
namespace {

// The disk service words a refusal as "Error unmounting /dev/sdb1: target is
// busy": the row has room for the reason only, so it gets the last clause.
QString ejectFailureReason(const QString& error) {
    const QString reason = error.section(QStringLiteral(": "), -1).trimmed();
    return (reason.isEmpty() ? error.trimmed() : reason).left(120);
}

} // namespace

EjectDiskSwitch::EjectDiskSwitch() : volumes_(env().require<Volumes>()) {
    UserDefaults& defaults = *env().standardDefaults;
    QVariantMap registration = defaults.registeredDefaults();
    registration.insert(QString::fromLatin1(kExcludeItemsKey), QStringList{QStringLiteral("/Volumes/BOOTCAMP")});
    defaults.registerDefaults(registration);
    QPointer<EjectDiskSwitch> weakSelf(this);
    excludeItemsObservation_ =
        defaults.observe(QString::fromLatin1(kExcludeItemsKey), [weakSelf](const QString&, const QVariant&) {
            if (weakSelf)
                weakSelf->readExcludeItems();
        });
    readExcludeItems();
}

EjectDiskSwitch::~EjectDiskSwitch() {
    excludeItemsObservation_.cancel();
}

void EjectDiskSwitch::readExcludeItems() {
    excludeItems.clear();
    const auto stored = env().standardDefaults->array(QString::fromLatin1(kExcludeItemsKey));
    for (const QVariant& value : stored.value)
        if (value.typeId() == QMetaType::QString)
            excludeItems << value.toString();
}

bool EjectDiskSwitch::isEjectable(const QString& path, const QStringList& excludes) {
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!path.startsWith(QLatin1Char('/')) || components.isEmpty() || components.first() != QStringLiteral("Volumes"))
        return false;
    return !excludes.contains(path);
}

QString EjectDiskSwitch::title() const {
    return env().localization->localized(QStringLiteral("eject-disk.title"));
}

std::optional<StatusInfo> EjectDiskSwitch::statusInfo() const {
    if (!volumes_.isAvailable())
        return StatusInfo::error(env().localization->localized(QStringLiteral("eject-disk.not-available")));
    return statusInfo_;
}

bool EjectDiskSwitch::isEnabled() const {
    return volumes_.isAvailable() && !ejectableVolumes().isEmpty();
}

double EjectDiskSwitch::dropDownHeight() const {
    return DropDownView::rowHeight;
}

QList<Volume> EjectDiskSwitch::ejectableVolumes() const {
    QList<Volume> found;
    for (const Volume& volume : volumes_.mountedVolumes())
        if (isEjectable(volume.path, excludeItems))
            found << volume;
    return found;
}

void EjectDiskSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Eject Disk"), requested, false);
    if (requested == StateValue::on) {
        statusInfo_ = StatusInfo::info(env().localization->localized(QStringLiteral("eject-disk.ejecting-the-disks")));
        needsStateUpdateSubject->send(false);
        QPointer<EjectDiskSwitch> weakSelf(this);
        ejectAll([weakSelf](bool ejectedAny, const QStringList& failures) {
            if (weakSelf)
                weakSelf->finishEjecting(ejectedAny, failures);
        });
    }
    incrementSwitchCount(*env().standardDefaults);
    if (completion)
        completion();
}

void EjectDiskSwitch::ejectAll(std::function<void(bool ejectedAny, const QStringList& failures)> completion) {
    const QList<Volume> volumes = ejectableVolumes();
    if (volumes.isEmpty()) {
        // Nothing to wait for (a shortcut, or the last volume went meanwhile).
        if (completion)
            completion(false, {});
        return;
    }
    // Every answer arrives on the main thread, so plain shared state will do.
    struct Run {
        qsizetype remaining = 0;
        QStringList failures;
    };
    auto run = std::make_shared<Run>();
    run->remaining = volumes.size();
    for (const Volume& volume : volumes) {
        volumes_.unmountAndEject(volume, [run, completion, name = volume.name](const std::optional<QString>& error) {
            if (error) {
                logInfo(QStringLiteral("Ejecting %1 failed: %2").arg(name, *error));
                run->failures << QStringLiteral("%1 (%2)").arg(name, ejectFailureReason(*error));
            }
            if (--run->remaining == 0 && completion)
                completion(true, run->failures);
        });
    }
}

void EjectDiskSwitch::finishEjecting(bool ejectedAny, const QStringList& failures) {
    QPointer<EjectDiskSwitch> weakSelf(this);
    env().scheduler->after(std::chrono::milliseconds(1000), [weakSelf, ejectedAny, failures] {
        if (!weakSelf)
            return;
        // A volume that stayed is said on the row, until the next click; only
        // a run where every volume went sounds like success.
        if (failures.isEmpty())
            weakSelf->statusInfo_.reset();
        else
            weakSelf->statusInfo_ = StatusInfo::error(weakSelf->env().localization->localizedFormat(
                QStringLiteral("eject-disk.failed-%@"), {failures.join(QStringLiteral(", "))}));
        weakSelf->setState(StateValue::off);
        weakSelf->needsStateUpdateSubject->send(false);
        if (!ejectedAny || !failures.isEmpty())
            return;
        weakSelf->env().require<SoundPlayer>().play(QStringLiteral("eject-disks-sound"));
    });
}

DropDownViewItem* EjectDiskSwitch::item(DropDownView*, IndexPath) {
    auto* row = ItemIdentifiable::instantiate<DropDownViewItem>(this);
    row->setTitle(env().localization->localized(QStringLiteral("eject-disk.settings-exclude-items")));
    return row;
}

void EjectDiskSwitch::didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) {
    openSwitchSettingsFromRow(dropDownView, indexPath, identifier());
}

} // namespace zv
