#pragma once

#include "Zel_Varnis/preferences/AllSwitchRows.h"
#include "platform/desktop/ShortcutRecorderDelegate.h"
#include "platform/foundation/Cancellable.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;

namespace zv {

struct Environment;
class DataStack;
class ShortcutsItemCell;

// The Shortcuts pane: a global shortcut for every switch, enabled or not. A
// shortcut another switch has, or another program holds, is refused with a
// beep and a sheet; every end of a recording stores the recorder's value.
class ShortcutsViewController : public QWidget, public ShortcutRecorderDelegate {
    Q_OBJECT
public:
    ShortcutsViewController(Environment& env, DataStack& dataStack, QWidget* parent = nullptr);

    QListWidget* tableView = nullptr;
    QLabel* shortcutsRecorderDescriptionTextField = nullptr;

    virtual void updateLocale();
    void reloadData();
    int numberOfRows();
    ShortcutsItemCell* cellAt(int row) const;

    // ShortcutRecorderDelegate
    bool canRecordShortcut(ShortcutRecorder& recorder, const Shortcut& shortcut) override;
    void didBeginRecording(ShortcutRecorder& recorder) override;
    void didEndRecording(ShortcutRecorder& recorder) override;

    // Whether no other row has the shortcut; otherwise the reason names that row.
    bool isShortcutValid(const Shortcut& shortcut, QString* reason);
    std::optional<SwitchDescriptor> currentRecordingSwitchDescriptor;
    // The last refusal's sheet while it is open.
    QMessageBox* presentedSheet() const { return sheet_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The candidate against the other rows, then against other programs' grabs.
    bool validate(const Shortcut& shortcut, QString* reason);

    Environment& env_;
    DataStack& dataStack_;
    AllSwitchRows fetchedResultsController_;
    QPointer<QMessageBox> sheet_;
    Cancellable languageObservation_;
};

} // namespace zv
