#pragma once

#include "Zel_Varnis/panel/IndexPath.h"

#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace zv {

// Where one item of the grid is and how opaque.
struct LayoutAttributes {
    IndexPath indexPath;
    QRectF frame;
    double alpha = 1.0;
};

// One change of a batch of updates.
struct CollectionViewUpdateItem {
    enum class Action { insert, remove, reload, move };
    Action action = Action::insert;
    std::optional<IndexPath> indexPathBeforeUpdate;
    std::optional<IndexPath> indexPathAfterUpdate;
};

// The panel's flow layout: one column, items stacked in section and item
// order at their own sizes. Inserted items grow out of a zero-height strip at
// their final place and deleted ones shrink to one, at full opacity, while the
// items around them slide; other appearing or disappearing items fade.
class SwitchFlowLayout {
public:
    QSizeF itemSize{340, 60};
    double minimumLineSpacing = 0;
    double minimumInteritemSpacing = 0;

    // Lays the items out: sizes[section][item]. The previous layout is kept for
    // the items that disappear in a batch.
    void prepare(const QList<QList<QSizeF>>& sizes);
    std::optional<LayoutAttributes> layoutAttributesForItem(IndexPath indexPath) const;
    QSizeF collectionViewContentSize() const { return contentSize_; }

    void prepareForCollectionViewUpdates(const QList<CollectionViewUpdateItem>& updateItems);
    void finalizeCollectionViewUpdates();
    std::optional<LayoutAttributes> initialLayoutAttributesForAppearingItem(IndexPath indexPath) const;
    std::optional<LayoutAttributes> finalLayoutAttributesForDisappearingItem(IndexPath indexPath) const;

    QList<IndexPath> insertingIndexPaths;
    QList<IndexPath> deleteingIndexPaths;

private:
    QMap<IndexPath, LayoutAttributes> attributes_;
    QMap<IndexPath, LayoutAttributes> previous_;
    QSizeF contentSize_;
};

} // namespace zv
