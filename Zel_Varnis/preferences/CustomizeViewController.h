#pragma once

#include "Zel_Varnis/preferences/AllSwitchRows.h"
#include "Zel_Varnis/preferences/SwitchTableView.h"
#include "platform/foundation/Cancellable.h"

#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QMimeData;
class QScrollArea;

namespace zv {

struct Environment;
class DataStack;
class SettingsViewRegistry;
class SwitchItemCell;
class SwitchRegistry;

// The Customize pane: every switch of the store in display order, ticked on
// or off and dragged into a new order, with the settings view of the selected
// switch beside the list. Changes are saved at once and announced with
// "SwitchItemChanged", which rebuilds the panel.
class CustomizeViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* switchItemType = "zelvarnis.switchitem";
    static constexpr int kWidth = 700, kHeight = 460;
    // The list's width, which grows for longer names up to the cap.
    static constexpr int kListWidth = 300, kMaxListWidth = 460;

    CustomizeViewController(Environment& env, DataStack& dataStack, SwitchRegistry& switches,
                            SettingsViewRegistry& settingsViews, QWidget* parent = nullptr);

    SwitchTableView* tableView = nullptr;
    QScrollArea* preferencesScrollView = nullptr;
    QLabel* enableDisableOrSortDescriptionTextField = nullptr;

    // The switch to select when the pane appears; while it shows, at once.
    std::optional<QString> selectSwitchIdentifier() const { return selectSwitchIdentifier_; }
    void setSelectSwitchIdentifier(const std::optional<QString>& identifier);

    virtual void updateLocale();
    virtual void selectRequestedSwitch();
    virtual SwitchItemCell* selectedSwitchItemCell() const;

    // The list's data source.
    int numberOfRows();
    QMimeData* pasteboardWriterForRow(int row);
    bool validateDrop(int proposedRow, DropOperation operation) const;
    bool acceptDrop(const QMimeData* data, int row, DropOperation operation);

    void reloadData();
    void toggleEnabled(SwitchItemCell& cell);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showSettingsView();
    void fitListToNames();
    void selectionDidChange();
    void save(const char* what);

    Environment& env_;
    DataStack& dataStack_;
    SwitchRegistry& switches_;
    SettingsViewRegistry& settingsViews_;
    AllSwitchRows fetchedResultsController_;
    std::optional<QString> selectSwitchIdentifier_;
    Cancellable languageObservation_;
};

} // namespace zv
