#pragma once

#include "Zel_Varnis/core/SwitchItemDelegate.h"

#include <QObject>
#include <QStringList>
#include <vector>

namespace zv::test {

// A panel row that records what the switch asked of it.
class RecordingRow final : public QObject, public SwitchItemDelegate {
public:
    struct ButtonUpdate {
        bool isEnabled;
        StateValue state;
    };
    std::vector<bool> refreshes;
    std::vector<ButtonUpdate> buttonUpdates;
    std::vector<std::optional<StatusInfo>> statusUpdates;
    QStringList statusTexts;

    void refresh(bool force) override { refreshes.push_back(force); }
    void updateSwitchButton(bool isEnabled, StateValue state) override { buttonUpdates.push_back({isEnabled, state}); }
    void updateStatusInfo(const std::optional<StatusInfo>& statusInfo) override { statusUpdates.push_back(statusInfo); }
    void showStatusText(const QString& text) override { statusTexts << text; }
};

} // namespace zv::test
