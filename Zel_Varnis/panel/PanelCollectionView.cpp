#include "Zel_Varnis/panel/PanelCollectionView.h"

#include <QGraphicsOpacityEffect>
#include <QSet>
#include <QVariantAnimation>

namespace zv {
namespace {
QRectF interpolate(const QRectF& a, const QRectF& b, double t) {
    return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
            a.height() + (b.height() - a.height()) * t};
}

void retire(QWidget* widget) {
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
}
} // namespace

PanelCollectionView::PanelCollectionView(SwitchFlowLayout& layout, QWidget* parent)
    : QWidget(parent), layout_(layout) {}

PanelCollectionView::~PanelCollectionView() {
    if (animation_)
        animation_->stop();
}

QList<QList<QSizeF>> PanelCollectionView::querySizes() {
    QList<QList<QSizeF>> sizes;
    sectionCount_ = dataSource_ ? dataSource_->numberOfSections() : 0;
    for (int section = 0; section < sectionCount_; ++section) {
        QList<QSizeF> items;
        const int count = dataSource_->numberOfItems(section);
        for (int item = 0; item < count; ++item)
            items << dataSource_->sizeForItem({item, section});
        sizes << items;
    }
    return sizes;
}

void PanelCollectionView::adopt(QWidget* widget) {
    if (widget->parentWidget() != this)
        widget->setParent(this);
    widget->show();
}

void PanelCollectionView::place(QWidget* widget, const LayoutAttributes& attributes) {
    if (!widget)
        return;
    QRectF frame = attributes.frame;
    if (footerBottom_ && attributes.indexPath.section == sectionCount_ - 1 && frame.bottom() > *footerBottom_) {
        frame.moveBottom(std::max(*footerBottom_, frame.height()));
        // Over the rows that pass under it: drawn on the panel's own plate.
        widget->setAutoFillBackground(true);
        widget->raise();
    }
    widget->setGeometry(frame.toAlignedRect());
    // Opacity is only worth an effect while it is not full.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (attributes.alpha < 1.0) {
        if (!effect) {
            effect = new QGraphicsOpacityEffect(widget);
            widget->setGraphicsEffect(effect);
        }
        effect->setOpacity(attributes.alpha);
    } else if (effect) {
        widget->setGraphicsEffect(nullptr);
    }
}

void PanelCollectionView::reloadData() {
    finishAnimation();
    sizes_ = querySizes();
    layout_.prepare(sizes_);
    for (const auto& old : std::as_const(items_))
        retire(old);
    items_.clear();
    realized_ = false;
    resize(layout_.collectionViewContentSize().toSize());
    if (isVisible())
        realize();
}

void PanelCollectionView::realize() {
    if (realized_ || !dataSource_)
        return;
    realized_ = true;
    for (int section = 0; section < sizes_.size(); ++section) {
        for (int item = 0; item < sizes_[section].size(); ++item) {
            const IndexPath path{item, section};
            QWidget* widget = dataSource_->itemForIndexPath(path);
            if (!widget)
                continue;
            adopt(widget);
            place(widget, *layout_.layoutAttributesForItem(path));
            items_.insert(path, widget);
        }
    }
}

void PanelCollectionView::showEvent(QShowEvent* event) {
    realize();
    QWidget::showEvent(event);
}

void PanelCollectionView::performBatchUpdates(const QList<CollectionViewUpdateItem>& updates,
                                              std::chrono::milliseconds duration) {
    finishAnimation();
    if (!realized_) {
        // Nothing is on screen to animate: the new state is simply laid out.
        reloadData();
        return;
    }
    lastDuration_ = duration;
    QMap<IndexPath, LayoutAttributes> before;
    for (auto it = items_.cbegin(); it != items_.cend(); ++it)
        if (auto attributes = layout_.layoutAttributesForItem(it.key()))
            before.insert(it.key(), *attributes);
    const QSizeF oldContent = layout_.collectionViewContentSize();

    QSet<IndexPath> removed, inserted;
    for (const auto& update : updates) {
        if (update.action == CollectionViewUpdateItem::Action::remove && update.indexPathBeforeUpdate)
            removed.insert(*update.indexPathBeforeUpdate);
        if (update.action == CollectionViewUpdateItem::Action::insert && update.indexPathAfterUpdate)
            inserted.insert(*update.indexPathAfterUpdate);
    }
    layout_.prepareForCollectionViewUpdates(updates);
    const auto sizes = querySizes();
    sizes_ = sizes;
    layout_.prepare(sizes);

    moving_.clear();
    QMap<IndexPath, QPointer<QWidget>> fresh;
    for (int section = 0; section < sizes.size(); ++section) {
        // The old items of the section that stay, in order; inserted items take
        // their new places between them.
        QList<IndexPath> staying;
        for (auto it = items_.cbegin(); it != items_.cend(); ++it)
            if (it.key().section == section && !removed.contains(it.key()))
                staying << it.key();
        int next = 0;
        for (int item = 0; item < sizes[section].size(); ++item) {
            const IndexPath path{item, section};
            const auto target = layout_.layoutAttributesForItem(path);
            if (inserted.contains(path) || next >= staying.size()) {
                QWidget* widget = dataSource_->itemForIndexPath(path);
                if (!widget)
                    continue;
                adopt(widget);
                const auto start = layout_.initialLayoutAttributesForAppearingItem(path).value_or(*target);
                moving_.append({widget, start, *target, false});
                fresh.insert(path, widget);
                continue;
            }
            const IndexPath oldPath = staying[next++];
            QWidget* widget = items_.value(oldPath);
            moving_.append({widget, before.value(oldPath, *target), *target, false});
            fresh.insert(path, widget);
        }
    }
    for (const IndexPath& path : removed) {
        QWidget* widget = items_.value(path);
        if (!widget)
            continue;
        const LayoutAttributes start = before.value(path);
        const auto end = layout_.finalLayoutAttributesForDisappearingItem(path).value_or(start);
        widget->lower(); // slides under its neighbours as it shrinks
        moving_.append({widget, start, end, true});
    }
    items_ = fresh;

    const QSizeF newContent = layout_.collectionViewContentSize();
    resize(QSizeF(std::max(oldContent.width(), newContent.width()), std::max(oldContent.height(), newContent.height()))
               .toSize());
    for (const auto& m : moving_)
        place(m.widget, m.from);
    if (duration.count() <= 0) {
        finishAnimation();
        return;
    }
    animation_ = std::make_unique<QVariantAnimation>();
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(static_cast<int>(duration.count()));
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        for (const auto& m : std::as_const(moving_)) {
            LayoutAttributes now = m.to;
            now.frame = interpolate(m.from.frame, m.to.frame, t);
            now.alpha = m.from.alpha + (m.to.alpha - m.from.alpha) * t;
            place(m.widget, now);
        }
    });
    connect(animation_.get(), &QVariantAnimation::finished, this, [this] { finishAnimation(); });
    animation_->start();
}

void PanelCollectionView::finishAnimation() {
    if (moving_.isEmpty() && !animation_)
        return;
    auto moving = std::exchange(moving_, {});
    if (animation_) {
        animation_->disconnect(this);
        animation_->stop();
        // Deleted later: this may run inside the animation's own signal.
        animation_.release()->deleteLater();
    }
    for (const auto& m : moving) {
        if (m.removeAtEnd)
            retire(m.widget);
        else
            place(m.widget, m.to);
    }
    layout_.finalizeCollectionViewUpdates();
    resize(layout_.collectionViewContentSize().toSize());
}

void PanelCollectionView::reloadItems(const QList<IndexPath>& indexPaths) {
    finishAnimation();
    if (!realized_) {
        reloadData();
        return;
    }
    const auto sizes = querySizes();
    sizes_ = sizes;
    layout_.prepare(sizes);
    for (const IndexPath& path : indexPaths) {
        if (path.section >= sizes.size() || path.item >= sizes[path.section].size())
            continue;
        QWidget* old = items_.value(path);
        QWidget* widget = dataSource_->itemForIndexPath(path);
        if (old && old != widget)
            retire(old);
        if (widget) {
            adopt(widget);
            items_.insert(path, widget);
        } else {
            items_.remove(path);
        }
    }
    for (auto it = items_.cbegin(); it != items_.cend(); ++it)
        if (auto attributes = layout_.layoutAttributesForItem(it.key()))
            place(it.value(), *attributes);
    resize(layout_.collectionViewContentSize().toSize());
}

void PanelCollectionView::setFooterBottom(std::optional<double> bottom) {
    if (bottom == footerBottom_)
        return;
    footerBottom_ = bottom;
    if (isAnimating())
        return; // the next step of the animation places the footer
    for (auto it = items_.cbegin(); it != items_.cend(); ++it)
        if (it.key().section == sectionCount_ - 1)
            if (auto attributes = layout_.layoutAttributesForItem(it.key()))
                place(it.value(), *attributes);
}

QWidget* PanelCollectionView::item(IndexPath indexPath) {
    realize();
    return items_.value(indexPath);
}

bool PanelCollectionView::isAnimating() const {
    return animation_ && animation_->state() == QAbstractAnimation::Running;
}

} // namespace zv
