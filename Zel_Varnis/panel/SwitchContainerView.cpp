#include "Zel_Varnis/panel/SwitchContainerView.h"

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/AnimatedBackground.h"
#include "Zel_Varnis/panel/CellOrnaments/AnimatedImageView.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"
#include "Zel_Varnis/panel/HUD/HUD.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/panel/PreferencesCell.h"
#include "Zel_Varnis/panel/ShortcutNotificationView.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/panel/SwitchEmptyViewCell.h"
#include "Zel_Varnis/panel/SwitchPanelStore.h"
#include "platform/Environment.h"
#include "platform/desktop/GlobalShortcutMonitor.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Scheduler.h"
#include "platform/layers/ModifierKeys.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace zv {

SwitchContainerView::SwitchContainerView(QWidget* parent) : QScrollArea(parent) {
    setup();
}

SwitchContainerView::~SwitchContainerView() {
    // The bindings go before the switches (children of this view) are released,
    // and only this panel's: a newer panel may already have bound its own.
    if (auto* monitor = shortcutMonitor())
        for (const auto& action : boundActions_)
            monitor->removeAction(action);
}

GlobalShortcutMonitor* SwitchContainerView::shortcutMonitor() {
    // Nothing only once the environment itself has gone (the end of a test).
    return Environment::hasCurrent() ? &Environment::current().require<GlobalShortcutMonitor>() : nullptr;
}

void SwitchContainerView::setup() {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    // The rows' colours follow a change of appearance while the panel lives.
    followPanelPalette(this);
    setAutoFillBackground(true);
    viewport()->setAutoFillBackground(false);
    layout_.itemSize = QSizeF(kWidth, kRowHeight);
    layout_.minimumLineSpacing = 0;
    layout_.minimumInteritemSpacing = 0;
    collectionView_ = new PanelCollectionView(layout_);
    collectionView_->setDataSource(this);
    setWidget(collectionView_);
    resize(kWidth, 0);

    // Notifications and store changes can arise inside a click on one of the
    // panel's own rows: they are handled once that click is over.
    QPointer<SwitchContainerView> weakSelf(this);
    Environment& env = Environment::current();
    Scheduler* scheduler = env.scheduler;
    expandObservation_ = env.notifications->addObserver(QString::fromLatin1(kExpandCellNeedUpdateNotification), this,
                                                        [weakSelf, scheduler](const Notification&) {
                                                            scheduler->post([weakSelf] {
                                                                if (weakSelf)
                                                                    weakSelf->updateExpandedCell();
                                                            });
                                                        });
    if (auto* source = store())
        storeObservation_ = source->observeEnabledRows([weakSelf, scheduler] {
            scheduler->post([weakSelf] {
                if (weakSelf)
                    weakSelf->reload();
            });
        });
}

bool SwitchContainerView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        if (watchedParent_)
            watchedParent_->removeEventFilter(this);
        watchedParent_ = parentWidget();
        if (watchedParent_)
            watchedParent_->installEventFilter(this);
        keepBottomBarInView();
    }
    return QScrollArea::event(event);
}

bool SwitchContainerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedParent_ && event->type() == QEvent::Resize)
        keepBottomBarInView();
    return QScrollArea::eventFilter(watched, event);
}

void SwitchContainerView::moveEvent(QMoveEvent* event) {
    QScrollArea::moveEvent(event);
    keepBottomBarInView();
}

void SwitchContainerView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    keepBottomBarInView();
}

void SwitchContainerView::keepBottomBarInView() {
    if (!collectionView_)
        return;
    // The parent's bottom edge in the panel's own coordinates, when it cuts the panel.
    std::optional<double> shownBottom;
    if (QWidget* holder = parentWidget(); holder && !isWindow()) {
        const int bottom = holder->height() - y();
        if (bottom < height())
            shownBottom = bottom;
    }
    collectionView_->setFooterBottom(shownBottom);
}

SwitchPanelStore* SwitchContainerView::store() const {
    return currentPanelStore();
}

double SwitchContainerView::contentHeight() const {
    const int n = fetchedRows_;
    return n < 1 ? kEmptyHeight + kBottomBarHeight : (n + 1) * kRowHeight;
}

void SwitchContainerView::reload() {
    for (const auto& cell : std::as_const(cachedCells_))
        if (cell)
            cell->prepareForReuse();
    cachedCells_.clear();
    // The switches of the last reload go once nothing of theirs runs any more.
    for (const auto& item : std::as_const(cellItems_))
        if (item.switchItem)
            item.switchItem->deleteLater();
    cellItems_.clear();

    // Every binding goes before the rows are fetched; each row with a
    // shortcut then binds it to the switch made for it below.
    if (auto* monitor = shortcutMonitor())
        monitor->removeAllActions();
    boundActions_.clear();
    SwitchPanelStore* source = store();
    const QList<SwitchRow> rows = source ? source->fetchEnabledRows() : QList<SwitchRow>();
    fetchedRows_ = static_cast<int>(rows.size());
    for (const SwitchRow& row : rows) {
        std::unique_ptr<SwitchItem> made = SwitchRegistry::shared().make(row.switchClassName);
        SwitchItem* item = made.release();
        if (item)
            item->setParent(this);
        cellItems_.append({CellItem::Kind::switchItem, item});
        if (item && row.shortcutDict)
            registerShortcut(item, *row.shortcutDict);
    }
    // The store changed while a list was open: the open section may be gone.
    if (source && source->expandedSection() && !isSwitchSection(*source->expandedSection()))
        source->setExpandedSection(std::nullopt);
    appendTrailingItems();
    double height = contentHeight();
    if (source && source->expandedSection())
        height += dropDownHeightOf(*source->expandedSection());
    resize(kWidth, static_cast<int>(height));
    collectionView_->reloadData();
    schedulePreparation();
}

void SwitchContainerView::schedulePreparation() {
    if (isVisible() || preparationScheduled_)
        return;
    preparationScheduled_ = true;
    QPointer<SwitchContainerView> weakSelf(this);
    Environment::current().scheduler->post([weakSelf] {
        if (weakSelf)
            weakSelf->prepareForDisplay();
    });
}

void SwitchContainerView::prepareForDisplay() {
    preparationScheduled_ = false;
    if (isVisible())
        return; // shown already: the rows were made for that
    collectionView_->realize();
    ensurePolished();
    for (QWidget* child : findChildren<QWidget*>())
        child->ensurePolished();
    // The first drawing loads the fonts and renders the images the rows use;
    // done here, the first paint on screen finds them ready.
    QImage scratch(size(), QImage::Format_ARGB32_Premultiplied);
    render(&scratch);
}

void SwitchContainerView::registerShortcut(SwitchItem* item, const QVariantMap& shortcutDict) {
    auto* monitor = shortcutMonitor();
    const auto shortcut = Shortcut::fromDictionary(shortcutDict);
    if (!monitor || !shortcut)
        return;
    QPointer<SwitchContainerView> weakPanel(this);
    QPointer<SwitchItem> switchItem(item);
    auto action = std::make_shared<ShortcutAction>();
    action->shortcut = *shortcut;
    action->handler = [weakPanel, switchItem](const ShortcutAction& fired) {
        // A panel that was replaced lets the key pass as handled and does nothing.
        if (weakPanel && switchItem)
            weakPanel->performShortcut(switchItem, fired);
        return true;
    };
    if (monitor->addAction(action))
        boundActions_.push_back(std::move(action));
}

void SwitchContainerView::performShortcut(SwitchItem* item, const ShortcutAction&) {
    Environment& env = Environment::current();
    env.analytics->trackEvent(QStringLiteral("Perform Shortcut"), {{QStringLiteral("Item"), item->identifier()}});
    const bool wasOn = item->state() == StateValue::on;
    const bool isOn = item->performShortcutAction();
    ShortcutNotificationView* view = makeShortcutNotificationView(item, isOn, wasOn);
    logInfo(QStringLiteral("Shortcut heads-up for %1: %2").arg(item->identifier(), view->summaryLabel->text()),
            QStringLiteral("panel"));
    HUD::show(view, ShortcutNotificationView::hudConfiguration());
}

ShortcutNotificationView* SwitchContainerView::makeShortcutNotificationView(SwitchItem* item, bool isOn) {
    return makeShortcutNotificationView(item, isOn, !isOn);
}

ShortcutNotificationView* SwitchContainerView::makeShortcutNotificationView(SwitchItem* item, bool isOn, bool wasOn) {
    Environment& env = Environment::current();
    auto* view = ItemIdentifiable::instantiate<ShortcutNotificationView>(this);
    view->setFixedSize(ShortcutNotificationView::kWidth, ShortcutNotificationView::kHeight);
    // The icon starts at the state before the shortcut and flips a moment later,
    // while the message is on screen.
    view->imageView->state = wasOn ? StateValue::on : StateValue::off;
    QString summary = env.localization->localized(isOn ? QStringLiteral("is-on") : QStringLiteral("is-off"));
    // A switch that stayed off says why, as its row does.
    if (!isOn && !wasOn)
        if (const auto status = item->statusInfo(); status && status->isError())
            summary = env.localization->localizedFormat(QStringLiteral("is-off-%@"), {status->text});
    view->setSummary(summary);
    view->setSwitchItem(item);
    if (isOn == wasOn)
        return view;
    QPointer<ShortcutNotificationView> weakView(view);
    env.scheduler->after(std::chrono::milliseconds(100), [weakView, isOn] {
        if (!weakView)
            return;
        weakView->imageView->state = isOn ? StateValue::on : StateValue::off;
        weakView->imageView->animateStateChange();
    });
    return view;
}

void SwitchContainerView::appendTrailingItems() {
    if (fetchedRows_ < 1)
        cellItems_.append({CellItem::Kind::emptyItem, nullptr});
    cellItems_.append({CellItem::Kind::preferenceItem, nullptr});
}

QList<SwitchItem*> SwitchContainerView::rowSwitches() {
    QList<SwitchItem*> out;
    for (int section = 0; section < cellItems_.size(); ++section) {
        auto* cell = qobject_cast<SwitchCell*>(collectionView_->item({0, section}));
        out << (cell ? cell->switchItem() : nullptr);
    }
    return out;
}

bool SwitchContainerView::isSwitchSection(int section) const {
    return section >= 0 && section < cellItems_.size() && cellItems_[section].kind == CellItem::Kind::switchItem;
}

double SwitchContainerView::dropDownHeightOf(int section) const {
    if (!isSwitchSection(section) || !cellItems_[section].switchItem)
        return 0;
    return cellItems_[section].switchItem->dropDownHeight();
}

int SwitchContainerView::numberOfSections() {
    return static_cast<int>(cellItems_.size());
}

int SwitchContainerView::numberOfItems(int section) {
    if (section >= fetchedRows_)
        return 1;
    auto* source = store();
    return source && source->expandedSection() == section ? 2 : 1;
}

QSizeF SwitchContainerView::sizeForItem(IndexPath indexPath) {
    if (indexPath.section < 0 || indexPath.section >= cellItems_.size())
        return {kWidth, 0};
    switch (cellItems_[indexPath.section].kind) {
    case CellItem::Kind::preferenceItem:
        return {kWidth, kBottomBarHeight};
    case CellItem::Kind::emptyItem:
        return {kWidth, kEmptyHeight};
    case CellItem::Kind::switchItem:
        break;
    }
    if (indexPath.item == 0)
        return {kWidth, kRowHeight};
    return {kWidth, dropDownHeightOf(indexPath.section)};
}

QWidget* SwitchContainerView::itemForIndexPath(IndexPath indexPath) {
    const int s = indexPath.section;
    const CellItem& entry = cellItems_[s];
    if (entry.kind == CellItem::Kind::preferenceItem)
        return new PreferencesCell();
    if (entry.kind == CellItem::Kind::emptyItem)
        return new SwitchEmptyViewCell();
    SwitchItem* w = entry.switchItem;
    if (indexPath.item != 0) {
        // Anything under a row is its option list, empty when the switch offers none.
        auto* list = new DropDownView();
        auto* source = dynamic_cast<DropDownViewDataSource*>(w);
        if (source && source->numberOfSections() > 0) {
            list->setDataSource(source);
            list->setDelegate(dynamic_cast<DropDownViewDelegate*>(w));
        }
        list->reloadData();
        return list;
    }
    if (auto cached = cachedCells_.value(s)) {
        cached->background().animateTo(Qt::transparent, 100ms);
        return cached;
    }
    auto* cell = new SwitchCell();
    cell->setSwitchItem(w);
    QPointer<SwitchItem> weakItem(w);
    QPointer<SwitchContainerView> weakSelf(this);
    cell->customSettingsCallback = [weakSelf, weakItem, indexPath] {
        if (weakSelf)
            weakSelf->toggleOptionList(weakItem, indexPath);
    };
    cachedCells_.insert(s, cell);
    return cell;
}

void SwitchContainerView::toggleOptionList(const QPointer<SwitchItem>& item, IndexPath indexPath) {
    if (!item || !dynamic_cast<DropDownViewDataSource*>(item.data()))
        return;
    auto* source = store();
    if (!source)
        return;
    const auto expanded = source->expandedSection();
    source->setExpandedSection(!expanded || *expanded != indexPath.section ? std::optional<int>(indexPath.section)
                                                                           : std::nullopt);
    toggleExpandedSection(indexPath);
}

void SwitchContainerView::toggleExpandedSection(IndexPath indexPath) {
    const int s = indexPath.section;
    if (!isSwitchSection(s))
        return;
    const double h0 = contentHeight();
    const int height = static_cast<int>(this->height() == static_cast<int>(h0) ? h0 + dropDownHeightOf(s) : h0);
    resize(width(), height);
    const bool slow = ModifierKeys::isShiftDown();
    const auto duration = slow ? 3000ms : 300ms;
    auto* source = store();
    const auto expanded = source ? source->expandedSection() : std::nullopt;
    CollectionViewUpdateItem update;
    if (!expanded || *expanded != s) {
        update.action = CollectionViewUpdateItem::Action::remove;
        update.indexPathBeforeUpdate = IndexPath{1, s};
    } else {
        update.action = CollectionViewUpdateItem::Action::insert;
        update.indexPathAfterUpdate = IndexPath{1, s};
    }
    collectionView_->performBatchUpdates({update}, duration);
}

void SwitchContainerView::updateExpandedCell() {
    auto* source = store();
    if (!source || !source->expandedSection())
        return;
    const int s = *source->expandedSection();
    if (!isSwitchSection(s))
        return;
    resize(width(), static_cast<int>(contentHeight() + dropDownHeightOf(s)));
    collectionView_->reloadItems({IndexPath{1, s}});
}

} // namespace zv
