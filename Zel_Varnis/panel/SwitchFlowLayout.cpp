/*
 * Computes frames for the panel's one-column stack, and the start and end frames of items that
 * appear or disappear in a batch. prepare keeps the old frames before laying out the new ones.
 * prepareForCollectionViewUpdates records the batch's inserts and removals, the appearing and
 * disappearing queries compare against those lists, and finalizeCollectionViewUpdates empties
 * them.
 */
#include "Zel_Varnis/panel/SwitchFlowLayout.h"

namespace zv {

void SwitchFlowLayout::prepare(const QList<QList<QSizeF>>& sizes) {
    // Saved before clearing, so disappearing items can still be placed where they were.
    previous_ = attributes_;
    attributes_.clear();
    double y = 0;
    double width = 0;
    bool first = true;
    for (int section = 0; section < sizes.size(); ++section) {
        for (int item = 0; item < sizes[section].size(); ++item) {
            // Spacing goes only between items, also across sections. Three 60-high rows with zero
            // spacing get y 0, 60 and 120, and a content height of 180.
            if (!first)
                y += minimumLineSpacing;
            first = false;
            const QSizeF size = sizes[section][item];
            attributes_.insert({item, section}, {{item, section}, QRectF(QPointF(0, y), size), 1.0});
            y += size.height();
            width = std::max(width, size.width());
        }
    }
    // The width never drops below itemSize: with no items the content is 340 by 0.
    contentSize_ = QSizeF(std::max(width, itemSize.width()), y);
}

std::optional<LayoutAttributes> SwitchFlowLayout::layoutAttributesForItem(IndexPath indexPath) const {
    const auto it = attributes_.constFind(indexPath);
    if (it == attributes_.cend())
        return std::nullopt;
    return *it;
}

void SwitchFlowLayout::prepareForCollectionViewUpdates(const QList<CollectionViewUpdateItem>& updateItems) {
    insertingIndexPaths.clear();
    deleteingIndexPaths.clear();
    for (const auto& update : updateItems) {
        // Only inserts with a new path and removals with an old path are recorded; reloads and
        // moves fall to the fading cases.
        if (update.indexPathAfterUpdate && update.action == CollectionViewUpdateItem::Action::insert) {
            insertingIndexPaths.append(*update.indexPathAfterUpdate);
            continue;
        }
        if (update.indexPathBeforeUpdate && update.action == CollectionViewUpdateItem::Action::remove)
            deleteingIndexPaths.append(*update.indexPathBeforeUpdate);
    }
}

void SwitchFlowLayout::finalizeCollectionViewUpdates() {
    insertingIndexPaths.clear();
    deleteingIndexPaths.clear();
}

std::optional<LayoutAttributes> SwitchFlowLayout::initialLayoutAttributesForAppearingItem(IndexPath indexPath) const {
    auto attributes = layoutAttributesForItem(indexPath);
    if (!attributes)
        return std::nullopt;
    if (insertingIndexPaths.contains(indexPath)) {
        attributes->alpha = 1.0;
        // An inserted item grows from a zero-height strip at its final top edge.
        attributes->frame.setHeight(0);
    } else {
        attributes->alpha = 0.0; // a plain flow layout fades appearing items in
    }
    return attributes;
}

std::optional<LayoutAttributes> SwitchFlowLayout::finalLayoutAttributesForDisappearingItem(IndexPath indexPath) const {
    const auto it = previous_.constFind(indexPath);
    if (it == previous_.cend())
        return std::nullopt;
    LayoutAttributes attributes = *it;
    if (deleteingIndexPaths.contains(indexPath)) {
        // A deleted item shrinks to a zero-height strip at its previous top edge.
        attributes.frame.setHeight(0);
        attributes.alpha = 1.0;
    } else {
        attributes.alpha = 0.0;
    }
    return attributes;
}

} // namespace zv
