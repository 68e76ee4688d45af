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

constexpr qsizetype kMaxServiceMessage = 300;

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
    // What went is told until a volume to eject is there again.
    if (ejectedShown_ && !ejectableVolumes().isEmpty())
        return std::nullopt;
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
        ejectedShown_ = false;
        statusInfo_ = StatusInfo::info(env().localization->localized(QStringLiteral("eject-disk.ejecting-the-disks")));
        needsStateUpdateSubject->send(false);
        QPointer<EjectDiskSwitch> weakSelf(this);
        ejectAll([weakSelf](const QStringList& ejected, const QList<Refusal>& refusals) {
            if (weakSelf)
                weakSelf->finishEjecting(ejected, refusals);
        });
    }
    incrementSwitchCount(*env().standardDefaults);
    if (completion)
        completion();
}

void EjectDiskSwitch::ejectAll(
    std::function<void(const QStringList& ejected, const QList<Refusal>& refusals)> completion) {
    const QList<Volume> volumes = ejectableVolumes();
    if (volumes.isEmpty()) {
        // Nothing to wait for (a shortcut, or the last volume went meanwhile).
        if (completion)
            completion({}, {});
        return;
    }
    // Every answer arrives on the main thread, so plain shared state will do.
    struct Run {
        qsizetype remaining = 0;
        QStringList ejected;
        QList<Refusal> refusals;
    };
    auto run = std::make_shared<Run>();
    run->remaining = volumes.size();
    for (const Volume& volume : volumes) {
        volumes_.unmountAndEject(
            volume, [run, completion, name = volume.name](const std::optional<EjectFailure>& failure) {
                if (failure) {
                    logInfo(QStringLiteral("Ejecting %1 failed: %2").arg(name, failure->message));
                    run->refusals << Refusal{name, failure->inUse, failure->message.simplified().left(kMaxServiceMessage)};
                } else {
                    run->ejected << name;
                }
                if (--run->remaining == 0 && completion)
                    completion(run->ejected, run->refusals);
            });
    }
}

// What the row says of a volume that stayed: its meaning first, so that it
// fits ("LIVEDISK is in use"); the service's own words go to the tooltip.
QString EjectDiskSwitch::refusalText(const Refusal& refusal) const {
    return env().localization->localizedFormat(
        refusal.inUse ? QStringLiteral("eject-disk.in-use-%@") : QStringLiteral("eject-disk.not-ejected-%@"),
        {refusal.name});
}

void EjectDiskSwitch::finishEjecting(const QStringList& ejected, const QList<Refusal>& refusals) {
    QPointer<EjectDiskSwitch> weakSelf(this);
    env().scheduler->after(std::chrono::milliseconds(1000), [weakSelf, ejected, refusals] {
        if (!weakSelf)
            return;
        const Localization& texts = *weakSelf->env().localization;
        // A volume that stayed is said on the row, until the next click; only
        // a run where every volume went sounds like success, and says so.
        weakSelf->ejectedShown_ = false;
        if (!refusals.isEmpty()) {
            QStringList whole;
            for (const Refusal& refusal : refusals)
                whole << QStringLiteral("%1: %2").arg(weakSelf->refusalText(refusal), refusal.message);
            const QString text =
                refusals.size() == 1
                    ? weakSelf->refusalText(refusals.first())
                    : texts.localizedPlural(QStringLiteral("eject-disk.not-ejected-count"), refusals.size());
            weakSelf->statusInfo_ = StatusInfo::error(text, whole.join(QLatin1Char('\n')));
        } else if (!ejected.isEmpty()) {
            weakSelf->statusInfo_ = StatusInfo::info(
                ejected.size() == 1
                    ? texts.localizedFormat(QStringLiteral("eject-disk.ejected-%@"), {ejected.first()})
                    : texts.localizedPlural(QStringLiteral("eject-disk.ejected-count"), ejected.size()));
            weakSelf->ejectedShown_ = true;
        } else {
            weakSelf->statusInfo_.reset();
        }
        weakSelf->setState(StateValue::off);
        weakSelf->needsStateUpdateSubject->send(false);
        if (ejected.isEmpty() || !refusals.isEmpty())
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
