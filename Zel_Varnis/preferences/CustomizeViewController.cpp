#include "Zel_Varnis/preferences/CustomizeViewController.h"

#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/EmptySwitchPreferences.h"
#include "Zel_Varnis/panel/SettingsViewRegistry.h"
#include "Zel_Varnis/preferences/SwitchItemCell.h"
#include "Zel_Varnis/preferences/SwitchRows.h"
#include "platform/Environment.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Scheduler.h"
#include "platform/services/LanguageChange.h"
#include "platform/services/Localization.h"
#include "platform/store/ObjectContext.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

using namespace std::chrono_literals;

namespace zv {
namespace {

// A class name is a short identifier; anything longer did not come from us.
constexpr qsizetype kMaxDraggedClassName = 256;

} // namespace

CustomizeViewController::CustomizeViewController(Environment& env, DataStack& dataStack, SwitchRegistry& switches,
                                                 SettingsViewRegistry& settingsViews, QWidget* parent)
    : QWidget(parent), env_(env), dataStack_(dataStack), switches_(switches), settingsViews_(settingsViews),
      fetchedResultsController_(dataStack) {
    resize(kWidth, kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto* left = new QVBoxLayout();
    left->setSpacing(10);
    tableView = new SwitchTableView(this);
    tableView->setFixedWidth(kListWidth);
    enableDisableOrSortDescriptionTextField = new QLabel(this);
    enableDisableOrSortDescriptionTextField->setTextFormat(Qt::PlainText);
    enableDisableOrSortDescriptionTextField->setWordWrap(true);
    enableDisableOrSortDescriptionTextField->setFixedWidth(kListWidth);
    left->addWidget(tableView, 1);
    left->addWidget(enableDisableOrSortDescriptionTextField);
    layout->addLayout(left);
    preferencesScrollView = new QScrollArea(this);
    preferencesScrollView->setWidgetResizable(true);
    preferencesScrollView->setFrameShape(QFrame::NoFrame);
    // Tab goes from the list straight into the settings, not to the area around them.
    preferencesScrollView->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(preferencesScrollView, 1);

    tableView->draggedType = QString::fromLatin1(switchItemType);
    tableView->pasteboardWriterForRow = [this](int row) { return pasteboardWriterForRow(row); };
    tableView->validateDrop = [this](int row, DropOperation operation) { return validateDrop(row, operation); };
    tableView->acceptDrop = [this](const QMimeData* data, int row, DropOperation operation) {
        return acceptDrop(data, row, operation);
    };
    tableView->toggleRow = [this](int row) {
        if (auto* cell = qobject_cast<SwitchItemCell*>(tableView->itemWidget(tableView->item(row))))
            cell->enableCheckButton->click();
    };
    connect(tableView, &QListWidget::itemSelectionChanged, this, [this] { selectionDidChange(); });

    enableDisableOrSortDescriptionTextField->setText(
        env_.localization->localized(QStringLiteral("enable-disable-sort-description")));
    reloadData();
    languageObservation_ = observeLanguageChange(*env_.notifications, this, [this] { updateLocale(); });
}

int CustomizeViewController::numberOfRows() {
    return fetchedResultsController_.count();
}

void CustomizeViewController::updateLocale() {
    enableDisableOrSortDescriptionTextField->setText(
        env_.localization->localized(QStringLiteral("enable-disable-sort-description")));
    reloadData();
}

void CustomizeViewController::reloadData() {
    const int rowCount = numberOfRows();
    const bool rebuild = tableView->count() != rowCount;
    if (rebuild) {
        const QSignalBlocker blocker(tableView);
        tableView->clear();
    }
    for (int row = 0; row < rowCount; ++row) {
        SwitchItemCell* cell = nullptr;
        if (rebuild) {
            auto* item = new QListWidgetItem(tableView);
            item->setSizeHint(QSize(0, SwitchItemCell::kHeight));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            cell = new SwitchItemCell();
            cell->onToggleSwitchItemEnable = [this](SwitchItemCell& toggled) { toggleEnabled(toggled); };
            tableView->setItemWidget(item, cell);
        } else {
            cell = qobject_cast<SwitchItemCell*>(tableView->itemWidget(tableView->item(row)));
        }
        const SwitchDescriptor& descriptor = (*fetchedResultsController_.rows())[static_cast<std::size_t>(row)];
        cell->switchDescriptor = descriptor;
        cell->configure();
        if (const auto className = descriptor.switchClassName())
            cell->setNewHighlight(dataStack_.isNewSwitch(*className));
        cell->setRowSelected(tableView->item(row)->isSelected());
    }
    fitListToNames();
}

void CustomizeViewController::fitListToNames() {
    // As wide as the longest name of the current language needs, never
    // narrower than the list's own width and never past the cap; a name
    // longer still ends in "…".
    int widest = 0;
    for (int row = 0; row < tableView->count(); ++row)
        if (QWidget* cell = tableView->itemWidget(tableView->item(row)))
            widest = std::max(widest, cell->sizeHint().width());
    const int chrome = 2 * tableView->frameWidth() + tableView->verticalScrollBar()->sizeHint().width();
    const int width = std::clamp(widest + chrome, int(kListWidth), int(kMaxListWidth));
    if (width == tableView->width() && tableView->minimumWidth() == width)
        return;
    tableView->setFixedWidth(width);
    enableDisableOrSortDescriptionTextField->setFixedWidth(width);
    // The settings beside the list keep their room: the pane, and the window, widen.
    resize(kWidth + width - kListWidth, height());
}

void CustomizeViewController::setSelectSwitchIdentifier(const std::optional<QString>& identifier) {
    selectSwitchIdentifier_ = identifier;
    // Asked while the pane already shows: no appearance will follow to apply it.
    if (isVisible())
        selectRequestedSwitch();
}

void CustomizeViewController::selectRequestedSwitch() {
    const auto& rows = fetchedResultsController_.rows();
    if (selectSwitchIdentifier_ && rows) {
        for (std::size_t row = 0; row < rows->size(); ++row) {
            if ((*rows)[row].switchIdentifier() == selectSwitchIdentifier_) {
                tableView->setCurrentRow(static_cast<int>(row), QItemSelectionModel::ClearAndSelect);
                break;
            }
        }
        return;
    }
    if (!selectedSwitchItemCell() && tableView->count() > 0)
        tableView->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
}

SwitchItemCell* CustomizeViewController::selectedSwitchItemCell() const {
    const QList<QListWidgetItem*> selected = tableView->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    return qobject_cast<SwitchItemCell*>(tableView->itemWidget(selected.first()));
}

void CustomizeViewController::selectionDidChange() {
    for (int row = 0; row < tableView->count(); ++row)
        if (auto* cell = qobject_cast<SwitchItemCell*>(tableView->itemWidget(tableView->item(row))))
            cell->setRowSelected(tableView->item(row)->isSelected());
    showSettingsView();
}

void CustomizeViewController::showSettingsView() {
    SwitchItemCell* cell = selectedSwitchItemCell();
    if (!cell)
        return;
    const auto identifier = cell->switchDescriptor ? cell->switchDescriptor->switchIdentifier() : std::nullopt;
    QWidget* view = identifier ? settingsViews_.makeView(*identifier) : nullptr;
    if (!view)
        view = new EmptySwitchPreferences();
    view->resize(preferencesScrollView->viewport()->size());
    preferencesScrollView->setWidget(view); // drops the previous view
    preferencesScrollView->verticalScrollBar()->setValue(0);
    tableView->scrollToItem(tableView->selectedItems().first());
}

void CustomizeViewController::save(const char* what) {
    ObjectContext* context = dataStack_.viewContext();
    if (!context)
        return;
    if (const auto error = context->save())
        logError(QStringLiteral("Saving %1 failed: %2").arg(QString::fromLatin1(what), *error),
                 QStringLiteral("preferences"));
}

void CustomizeViewController::toggleEnabled(SwitchItemCell& cell) {
    const auto className = cell.switchDescriptor ? cell.switchDescriptor->switchClassName() : std::nullopt;
    const SwitchRegistry::ClassInfo* info = className ? switches_.lookup(*className) : nullptr;
    if (!info) {
        // Nothing can be enabled without a switch class: the box shows the row again.
        cell.configure();
        return;
    }
    if (info->isAvailable && info->isAvailable()) {
        cell.switchDescriptor->setEnabled(cell.enableCheckButton->isChecked());
        save("a switch's enabled state");
        env_.notifications->post(QString::fromLatin1(DataStack::kSwitchItemChangedNotification));
        return;
    }
    cell.enableCheckButton->setChecked(false);
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.messageText = env_.localization->localizedFormat(QStringLiteral("switch-item.enable-%@-failed"),
                                                           {switchRowTitle(*cell.switchDescriptor)});
    alert.informativeText = env_.localization->localized(QStringLiteral("switch-item.this-switch-is-not-supported"));
    alert.buttons = {QStringLiteral("OK")};
    env_.require<AlertPresenter>().runModal(alert);
}

QMimeData* CustomizeViewController::pasteboardWriterForRow(int row) {
    const auto& rows = fetchedResultsController_.rows();
    if (!rows || row < 0 || row >= static_cast<int>(rows->size()))
        return nullptr;
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(switchItemType),
                  (*rows)[static_cast<std::size_t>(row)].switchClassName().value_or(QString()).toUtf8());
    return data;
}

bool CustomizeViewController::validateDrop(int proposedRow, DropOperation operation) const {
    logDebug(QStringLiteral("validate drop, proposed row: %1, drop operation: %2")
                 .arg(proposedRow)
                 .arg(static_cast<int>(operation)),
             QStringLiteral("preferences"));
    return operation == DropOperation::above;
}

bool CustomizeViewController::acceptDrop(const QMimeData* data, int row, DropOperation operation) {
    const auto& fetched = fetchedResultsController_.rows();
    if (!fetched || !data || operation != DropOperation::above || !data->hasFormat(QString::fromLatin1(switchItemType)))
        return false;
    const QByteArray raw = data->data(QString::fromLatin1(switchItemType));
    if (raw.isEmpty() || raw.size() > kMaxDraggedClassName)
        return false;
    const QString className = QString::fromUtf8(raw);
    if (!switches_.lookup(className))
        return false;
    std::vector<SwitchDescriptor> rows = *fetched;
    const auto source = std::find_if(rows.begin(), rows.end(),
                                     [&](const SwitchDescriptor& r) { return r.switchClassName() == className; });
    if (source == rows.end())
        return false;
    const int sourceIndex = static_cast<int>(source - rows.begin());
    row = std::clamp(row, 0, static_cast<int>(rows.size()));
    const int targetIndex = sourceIndex < row ? row - 1 : row;

    // The selection follows its row to the new place.
    ManagedObjectPtr selected;
    if (SwitchItemCell* cell = selectedSwitchItemCell(); cell && cell->switchDescriptor)
        selected = cell->switchDescriptor->object();
    const SwitchDescriptor moved = *source;
    rows.erase(source);
    rows.insert(rows.begin() + targetIndex, moved);
    for (std::size_t index = 0; index < rows.size(); ++index)
        rows[index].setSortWeight(static_cast<qint64>(index));
    save("the switch order");
    fetchedResultsController_.refetch();

    reloadData();
    const auto& reordered = fetchedResultsController_.rows();
    if (selected && reordered) {
        const auto it = std::find_if(reordered->begin(), reordered->end(),
                                     [&](const SwitchDescriptor& r) { return r.object() == selected; });
        if (it != reordered->end())
            tableView->setCurrentRow(static_cast<int>(it - reordered->begin()), QItemSelectionModel::ClearAndSelect);
    }
    env_.notifications->post(QString::fromLatin1(DataStack::kSwitchItemChangedNotification));
    return true;
}

void CustomizeViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    reloadData();
    selectRequestedSwitch();
    QPointer<CustomizeViewController> weakSelf(this);
    env_.scheduler->after(1s, [weakSelf] {
        if (weakSelf)
            weakSelf->dataStack_.newSwitchNames.clear();
    });
}

void CustomizeViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        selectSwitchIdentifier_.reset();
}

} // namespace zv
