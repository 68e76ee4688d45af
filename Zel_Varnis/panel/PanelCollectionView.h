#pragma once

#include "Zel_Varnis/panel/IndexPath.h"
#include "Zel_Varnis/panel/SwitchFlowLayout.h"

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace zv {

// The grid that holds the panel's items, laid out by a SwitchFlowLayout. It
// asks its data source for the sections, items, sizes and item views, keeps
// the views it got until they are replaced (replaced views are deleted later,
// never while a handler of theirs may run), and animates batches of inserts
// and deletes.
class PanelCollectionView : public QWidget {
    Q_OBJECT
public:
    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual int numberOfSections() = 0;
        virtual int numberOfItems(int section) = 0;
        virtual QSizeF sizeForItem(IndexPath indexPath) = 0;
        // The view of the item; the grid shows it and becomes its parent.
        virtual QWidget* itemForIndexPath(IndexPath indexPath) = 0;
    };

    PanelCollectionView(SwitchFlowLayout& layout, QWidget* parent = nullptr);
    ~PanelCollectionView() override;

    void setDataSource(DataSource* dataSource) { dataSource_ = dataSource; }
    SwitchFlowLayout& collectionViewLayout() { return layout_; }

    // Asks for everything again. The item views are made when the grid is
    // shown, an item is asked for or realize() is called, not before.
    void reloadData();
    // Applies inserts and deletes of items (the data source already answers
    // with the new counts), animated over the duration.
    void performBatchUpdates(const QList<CollectionViewUpdateItem>& updates, std::chrono::milliseconds duration);
    // Makes the items anew, without animation.
    void reloadItems(const QList<IndexPath>& indexPaths);

    QWidget* item(IndexPath indexPath);
    // Makes the item views of the current layout when they are not made yet,
    // also while the grid is hidden.
    void realize();
    int numberOfSections() const { return sectionCount_; }
    // Keeps the last section (the panel's own buttons) in view when only the
    // part of the grid above this line shows: it stands at the line, over the
    // items that scroll under it, and goes back to its place in the layout as
    // that place comes into view. None: every item where the layout puts it.
    void setFooterBottom(std::optional<double> bottom);
    bool isAnimating() const;
    // The duration of the running (or last) batch animation.
    std::chrono::milliseconds lastAnimationDuration() const { return lastDuration_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<QList<QSizeF>> querySizes();
    void place(QWidget* widget, const LayoutAttributes& attributes);
    void adopt(QWidget* widget);
    void finishAnimation();

    SwitchFlowLayout& layout_;
    DataSource* dataSource_ = nullptr;
    QMap<IndexPath, QPointer<QWidget>> items_;
    int sectionCount_ = 0;
    QList<QList<QSizeF>> sizes_;
    bool realized_ = false;
    std::optional<double> footerBottom_;

    struct Moving {
        QPointer<QWidget> widget;
        LayoutAttributes from;
        LayoutAttributes to;
        bool removeAtEnd = false;
    };
    QList<Moving> moving_;
    std::unique_ptr<QVariantAnimation> animation_;
    std::chrono::milliseconds lastDuration_{0};
};

} // namespace zv
