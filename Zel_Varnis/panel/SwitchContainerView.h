#pragma once

#include "Zel_Varnis/core/SwitchPanel.h"
#include "Zel_Varnis/panel/IndexPath.h"
#include "Zel_Varnis/panel/PanelCollectionView.h"
#include "Zel_Varnis/panel/SwitchFlowLayout.h"
#include "platform/foundation/Cancellable.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QScrollArea>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

class GlobalShortcutMonitor;
class ShortcutNotificationView;
class SwitchCell;
class SwitchItem;
struct ShortcutAction;
class SwitchPanelStore;

// The whole panel: a scroll area without scroll bars holding a one-column
// grid, 340 points wide, with one section per enabled switch in the user's
// order, then the empty state (when no switch is enabled) and the bottom bar.
// A switch section shows its row and, while open, its option list. The panel
// follows the store's live fetch and sizes itself to its content.
class SwitchContainerView : public QScrollArea, public SwitchPanel, private PanelCollectionView::DataSource {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kRowHeight = 60;
    static constexpr int kBottomBarHeight = 60;
    static constexpr int kEmptyHeight = 240;
    static constexpr const char* kExpandCellNeedUpdateNotification = "ExpandCellNeedUpdate";

    // What one section shows.
    struct CellItem {
        enum class Kind { switchItem, preferenceItem, emptyItem };
        Kind kind = Kind::switchItem;
        // switchItem only: absent when the row's class name named no switch class.
        QPointer<SwitchItem> switchItem;
    };

    explicit SwitchContainerView(QWidget* parent = nullptr);
    ~SwitchContainerView() override;

    // SwitchPanel
    QWidget* view() override { return this; }
    void reload() override;
    // Makes the rows of a hidden panel ready to be shown: their views made,
    // polished and drawn once off screen, so that opening the menu only maps
    // and paints. A reload of a hidden panel schedules it on the main queue.
    void prepareForDisplay();
    QList<SwitchItem*> rowSwitches() override;

    double contentHeight() const;
    void appendTrailingItems();
    void updateExpandedCell();
    void toggleExpandedSection(IndexPath indexPath);
    // A bound global shortcut fired: flip the switch and show the result.
    void performShortcut(SwitchItem* item, const ShortcutAction& action);
    ShortcutNotificationView* makeShortcutNotificationView(SwitchItem* item, bool isOn);
    // With the state before the shortcut: a switch that stayed as it was
    // keeps its icon, and one that stayed off says why where its row does.
    ShortcutNotificationView* makeShortcutNotificationView(SwitchItem* item, bool isOn, bool wasOn);

    const QList<CellItem>& cellItems() const { return cellItems_; }
    PanelCollectionView* collectionView() const { return collectionView_; }
    SwitchFlowLayout& flowLayout() { return layout_; }

protected:
    // The window that shows a panel taller than the screen scrolls it by
    // moving it inside its viewport: the bottom bar follows what shows.
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keeps the bottom bar (preferences, customize, quit) at the bottom of
    // the part of the panel that shows, whatever the number of rows.
    void keepBottomBarInView();
    void setup();
    void schedulePreparation();
    SwitchPanelStore* store() const;
    // The option-list toggle a row's arrow runs.
    void toggleOptionList(const QPointer<SwitchItem>& item, IndexPath indexPath);
    bool isSwitchSection(int section) const;
    double dropDownHeightOf(int section) const;
    static GlobalShortcutMonitor* shortcutMonitor();
    void registerShortcut(SwitchItem* item, const QVariantMap& shortcutDict);

    // PanelCollectionView::DataSource
    int numberOfSections() override;
    int numberOfItems(int section) override;
    QSizeF sizeForItem(IndexPath indexPath) override;
    QWidget* itemForIndexPath(IndexPath indexPath) override;

    SwitchFlowLayout layout_;
    PanelCollectionView* collectionView_ = nullptr;
    QList<CellItem> cellItems_;
    QMap<int, QPointer<SwitchCell>> cachedCells_;
    int fetchedRows_ = 0;
    bool preparationScheduled_ = false;
    QPointer<QWidget> watchedParent_;
    Cancellable storeObservation_;
    Cancellable expandObservation_;
    // This panel's bindings; they go before its switches do.
    std::vector<std::shared_ptr<ShortcutAction>> boundActions_;
};

} // namespace zv
