#pragma once

#include "platform/foundation/Cancellable.h"
#include "platform/settings/BridgeTable.h"

#include <QVariant>
#include <memory>
#include <vector>

class QFileSystemWatcher;

namespace zv {

class PreferencesStore;
class PreferenceDomain;

// Keeps simulated preference keys and the desktop's real settings in step
// while the application runs. On start it only reads: the desktop's value
// wins, and nothing is written to the desktop. Afterwards a change to a
// simulated key (in this process, or by another process through the
// preference files) is written to every installed counterpart, and a change
// on the desktop is written to the simulated key and from there to the key's
// other counterparts. A write the desktop refuses
// is logged and the simulated key is set back to the desktop's value.
// Rows whose setting is not installed are left out. Main thread only.
class SettingsBridge {
public:
    SettingsBridge(PreferencesStore& store, DesktopSettings& desktop, std::vector<BridgeRow> rows);
    ~SettingsBridge();
    SettingsBridge(const SettingsBridge&) = delete;
    SettingsBridge& operator=(const SettingsBridge&) = delete;

    void start();

private:
    struct Row {
        BridgeRow row;
        std::size_t group = 0;
        bool available = false;
        std::optional<QVariant> desktopValue; // last known
        Cancellable watch;
    };
    struct Group {
        std::shared_ptr<PreferenceDomain> domain;
        QString key;
        QVariant simulatedValue;            // last known
        std::size_t startWinner = SIZE_MAX; // index of the row whose value the start took
        bool changedSinceStart = false;     // by a switch, a script or the desktop
        Cancellable observation;
    };

    void readAtStart(std::size_t rowIndex);
    void desktopChanged(std::size_t rowIndex, const QVariant& value, bool atStart);
    void simulatedChanged(std::size_t group, const QVariant& value);
    void writeToDesktop(std::size_t rowIndex);
    void setSimulated(std::size_t group, const QVariant& value);
    void writeRejected(std::size_t rowIndex, const SettingResult& result);
    void preferenceFilesChanged();

    PreferencesStore& store_;
    DesktopSettings& desktop_;
    std::vector<Row> rows_;
    std::vector<Group> groups_;
    std::unique_ptr<QFileSystemWatcher> files_;
    bool settingSimulated_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zv
