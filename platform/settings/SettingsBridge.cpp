#include "platform/settings/SettingsBridge.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFileSystemWatcher>

namespace zv {
namespace {

const QString kCategory = QStringLiteral("settings-bridge");

bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isValid() != b.isValid())
        return false;
    return !a.isValid() || a == b;
}

} // namespace

SettingsBridge::SettingsBridge(PreferencesStore& store, DesktopSettings& desktop, std::vector<BridgeRow> rows)
    : store_(store), desktop_(desktop) {
    for (BridgeRow& row : rows) {
        auto domain = row.perHost ? store_.perHostDomain(row.domain) : store_.domain(row.domain);
        if (!domain) {
            logError(QStringLiteral("Not a preference domain: %1").arg(row.domain), kCategory);
            continue;
        }
        std::size_t group = 0;
        while (group < groups_.size() && !(groups_[group].domain == domain && groups_[group].key == row.key))
            ++group;
        if (group == groups_.size())
            groups_.push_back(Group{std::move(domain), row.key, {}, SIZE_MAX, false, {}});
        rows_.push_back(Row{std::move(row), group, false, std::nullopt, {}});
    }
}

SettingsBridge::~SettingsBridge() {
    *alive_ = false;
}

void SettingsBridge::start() {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        Group& group = groups_[g];
        group.simulatedValue = group.domain->value(group.key);
        group.observation = group.domain->observe(group.key, [this, g](const QString&, const QVariant& value) {
            if (settingSimulated_)
                return;
            simulatedChanged(g, value);
        });
    }
    // Scripts change the simulated keys from other processes through the
    // preference files, which are replaced atomically: watch the folder.
    QDir().mkpath(store_.rootDirectory());
    files_ = std::make_unique<QFileSystemWatcher>(QStringList{store_.rootDirectory()});
    QObject::connect(files_.get(), &QFileSystemWatcher::directoryChanged, files_.get(),
                     [this](const QString&) { preferenceFilesChanged(); });
    for (std::size_t i = 0; i < rows_.size(); ++i)
        readAtStart(i);
}

void SettingsBridge::readAtStart(std::size_t rowIndex) {
    std::weak_ptr<bool> alive = alive_;
    desktop_.read(rows_[rowIndex].row.setting, [this, alive, rowIndex](const SettingResult& result) {
        if (alive.expired())
            return;
        Row& row = rows_[rowIndex];
        const QString name = row.row.setting.description();
        switch (result.status) {
        case SettingStatus::ok:
        case SettingStatus::absent:
            row.available = true;
            row.watch = desktop_.watch(row.row.setting, [this, alive, rowIndex](const QVariant& value) {
                if (!alive.expired())
                    desktopChanged(rowIndex, value, false);
            });
            // A change made before this setting answered is the user's: it
            // goes to the desktop. Otherwise the desktop's value wins.
            if (groups_[row.group].changedSinceStart) {
                if (result.ok())
                    row.desktopValue = result.value;
                writeToDesktop(rowIndex);
            } else if (result.ok()) {
                desktopChanged(rowIndex, result.value, true);
            }
            break;
        case SettingStatus::notAvailable:
            logInfo(QStringLiteral("%1 is not installed; %2 %3 stays simulated there")
                        .arg(name, row.row.domain, row.row.key),
                    kCategory);
            break;
        default:
            logError(QStringLiteral("Reading %1 failed: %2").arg(name, result.message), kCategory);
            break;
        }
    });
}

void SettingsBridge::desktopChanged(std::size_t rowIndex, const QVariant& value, bool atStart) {
    Row& row = rows_[rowIndex];
    row.desktopValue = value;
    const std::optional<QVariant> simulated = row.row.conversion.toSimulated(value);
    if (!simulated) {
        logError(QStringLiteral("%1 holds a value that %2 %3 cannot stand for")
                     .arg(row.row.setting.description(), row.row.domain, row.row.key),
                 kCategory);
        return;
    }
    Group& group = groups_[row.group];
    if (atStart) {
        // Answers may come in any order: the first row of the table wins.
        if (group.startWinner < rowIndex)
            return;
        group.startWinner = rowIndex;
    }
    if (!sameValue(*simulated, group.simulatedValue))
        setSimulated(row.group, *simulated);
    if (atStart)
        return;
    // The row's other counterparts follow, so that no two of them disagree
    // (a pair such as the dock's two keys is written together); one that has
    // not answered yet takes it when it does.
    group.changedSinceStart = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i != rowIndex && rows_[i].group == row.group && rows_[i].available)
            writeToDesktop(i);
    }
}

void SettingsBridge::setSimulated(std::size_t g, const QVariant& value) {
    Group& group = groups_[g];
    group.simulatedValue = value;
    settingSimulated_ = true;
    const bool written =
        value.isValid() ? group.domain->setValue(group.key, value) : group.domain->removeValue(group.key);
    settingSimulated_ = false;
    if (!written)
        logError(QStringLiteral("Could not store %1 %2").arg(group.domain->name(), group.key), kCategory);
}

void SettingsBridge::simulatedChanged(std::size_t g, const QVariant& value) {
    Group& group = groups_[g];
    if (sameValue(value, group.simulatedValue))
        return;
    group.simulatedValue = value;
    group.changedSinceStart = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].group == g && rows_[i].available)
            writeToDesktop(i);
    }
}

void SettingsBridge::writeToDesktop(std::size_t rowIndex) {
    Row& row = rows_[rowIndex];
    const Group& group = groups_[row.group];
    const std::optional<QVariant> target = row.row.conversion.toDesktop(group.simulatedValue);
    if (!target) {
        logError(QStringLiteral("%1 %2 holds a value that %3 cannot take")
                     .arg(group.domain->name(), group.key, row.row.setting.description()),
                 kCategory);
        return;
    }
    if (row.desktopValue && sameValue(*row.desktopValue, *target))
        return;
    // Taken as the desktop's value at once, so that a change back made before
    // the answer arrives is not skipped; a refusal reads the real one back.
    row.desktopValue = target;
    std::weak_ptr<bool> alive = alive_;
    desktop_.write(row.row.setting, *target, [this, alive, rowIndex](const SettingResult& result) {
        if (!alive.expired() && !result.ok())
            writeRejected(rowIndex, result);
    });
}

void SettingsBridge::writeRejected(std::size_t rowIndex, const SettingResult& result) {
    const Row& row = rows_[rowIndex];
    logError(QStringLiteral("The desktop refused %1: %2; %3 %4 goes back to the desktop's value")
                 .arg(row.row.setting.description(), result.message, row.row.domain, row.row.key),
             kCategory);
    std::weak_ptr<bool> alive = alive_;
    desktop_.read(row.row.setting, [this, alive, rowIndex](const SettingResult& current) {
        if (alive.expired())
            return;
        if (current.ok())
            desktopChanged(rowIndex, current.value, false);
        else
            logError(QStringLiteral("Reading %1 back failed: %2")
                         .arg(rows_[rowIndex].row.setting.description(), current.message),
                     kCategory);
    });
}

void SettingsBridge::preferenceFilesChanged() {
    for (std::size_t g = 0; g < groups_.size(); ++g)
        simulatedChanged(g, groups_[g].domain->value(groups_[g].key));
}

} // namespace zv
