#include "Zel_Varnis/preferences/ShortcutsViewController.h"

#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/preferences/ShortcutsItemCell.h"
#include "platform/Environment.h"
#include "platform/desktop/GlobalShortcutMonitor.h"
#include "platform/desktop/ShortcutRecorder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Analytics.h"
#include "platform/services/LanguageChange.h"
#include "platform/services/Localization.h"
#include "platform/store/ObjectContext.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

namespace zv {

ShortcutsViewController::ShortcutsViewController(Environment& env, DataStack& dataStack, QWidget* parent)
    : QWidget(parent), env_(env), dataStack_(dataStack), fetchedResultsController_(dataStack) {
    resize(560, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    tableView = new QListWidget(this);
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    tableView->setFocusPolicy(Qt::NoFocus);
    tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    shortcutsRecorderDescriptionTextField = new QLabel(this);
    shortcutsRecorderDescriptionTextField->setTextFormat(Qt::PlainText);
    shortcutsRecorderDescriptionTextField->setWordWrap(true);
    layout->addWidget(tableView, 1);
    layout->addWidget(shortcutsRecorderDescriptionTextField);

    updateLocale();
    languageObservation_ = observeLanguageChange(*env_.notifications, this, [this] { updateLocale(); });
}

void ShortcutsViewController::updateLocale() {
    shortcutsRecorderDescriptionTextField->setText(
        env_.localization->localized(QStringLiteral("record-shortcuts-description")));
    reloadData();
}

int ShortcutsViewController::numberOfRows() {
    return fetchedResultsController_.count();
}

ShortcutsItemCell* ShortcutsViewController::cellAt(int row) const {
    QListWidgetItem* item = tableView->item(row);
    return item ? qobject_cast<ShortcutsItemCell*>(tableView->itemWidget(item)) : nullptr;
}

void ShortcutsViewController::reloadData() {
    const int rowCount = numberOfRows();
    if (tableView->count() != rowCount) {
        tableView->clear();
        for (int row = 0; row < rowCount; ++row) {
            auto* item = new QListWidgetItem(tableView);
            item->setSizeHint(QSize(0, ShortcutsItemCell::kHeight));
            item->setFlags(Qt::ItemIsEnabled);
            auto* cell = new ShortcutsItemCell();
            cell->recorderControl->setDelegate(this);
            cell->recorderControl->installEventFilter(this);
            tableView->setItemWidget(item, cell);
        }
    }
    for (int row = 0; row < rowCount; ++row) {
        ShortcutsItemCell* cell = cellAt(row);
        cell->switchDescriptor = (*fetchedResultsController_.rows())[static_cast<std::size_t>(row)];
        cell->configure();
    }
}

bool ShortcutsViewController::eventFilter(QObject* watched, QEvent* event) {
    // Tab moves through the recorders: the list scrolls to the one reached.
    if (event->type() == QEvent::FocusIn)
        for (int row = 0; row < tableView->count(); ++row)
            if (ShortcutsItemCell* cell = cellAt(row); cell && cell->recorderControl == watched)
                tableView->scrollToItem(tableView->item(row));
    return QWidget::eventFilter(watched, event);
}

void ShortcutsViewController::didBeginRecording(ShortcutRecorder& recorder) {
    if (auto* cell = qobject_cast<ShortcutsItemCell*>(recorder.parentWidget()))
        currentRecordingSwitchDescriptor = cell->switchDescriptor;
}

bool ShortcutsViewController::isShortcutValid(const Shortcut& shortcut, QString* reason) {
    const auto& rows = fetchedResultsController_.rows();
    if (!rows)
        return true;
    for (const SwitchDescriptor& row : *rows) {
        if (currentRecordingSwitchDescriptor && row == *currentRecordingSwitchDescriptor)
            continue;
        const auto dictionary = row.shortcutDict();
        const auto stored = dictionary ? Shortcut::fromDictionary(*dictionary) : std::nullopt;
        if (!stored || !(*stored == shortcut))
            continue;
        if (reason)
            *reason = env_.localization->localizedFormat(QStringLiteral("shortcuts.already-token-by-%@"),
                                                         {row.switchName().value_or(QString())});
        return false;
    }
    return true;
}

bool ShortcutsViewController::validate(const Shortcut& shortcut, QString* reason) {
    if (!isShortcutValid(shortcut, reason))
        return false;
    if (env_.require<GlobalShortcutMonitor>().isTakenByAnotherProgram(shortcut)) {
        if (reason)
            *reason = env_.localization->localized(QStringLiteral("shortcut-recorder.taken-by-another-program"));
        return false;
    }
    return true;
}

bool ShortcutsViewController::canRecordShortcut(ShortcutRecorder&, const Shortcut& shortcut) {
    QString reason;
    if (validate(shortcut, &reason))
        return true;
    QApplication::beep();
    logInfo(QStringLiteral("Shortcut %1 refused: %2").arg(ShortcutRecorder::displayText(shortcut), reason),
            QStringLiteral("preferences"));
    if (sheet_)
        sheet_->close();
    auto* sheet = new QMessageBox(window());
    followPanelPalette(sheet); // a dialog does not take its window's scheme by itself
    sheet->setIcon(QMessageBox::Warning);
    sheet->setStandardButtons(QMessageBox::Ok);
    // Plain text throughout: the reason carries a switch name from the store.
    sheet->setTextFormat(Qt::PlainText);
    sheet->setText(env_.localization->localizedFormat(QStringLiteral("shortcut-recorder.cannot-use-%@"),
                                                      {ShortcutRecorder::displayText(shortcut)}) +
                   QStringLiteral("\n\n") + reason);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    sheet->open();
    return false;
}

void ShortcutsViewController::didEndRecording(ShortcutRecorder& recorder) {
    auto* cell = qobject_cast<ShortcutsItemCell*>(recorder.parentWidget());
    if (!cell || !cell->switchDescriptor)
        return;
    env_.analytics->trackEvent(
        QStringLiteral("Record Shortcut"),
        {{QStringLiteral("Item"), cell->switchDescriptor->switchIdentifier().value_or(QString())}});
    const auto value = recorder.objectValue();
    cell->switchDescriptor->setShortcut(value ? std::optional<QVariantMap>(value->dictionary()) : std::nullopt);
    ObjectContext* context = dataStack_.viewContext();
    if (!context)
        return;
    if (const auto error = context->save())
        logError(QStringLiteral("Saving a shortcut failed: %1").arg(*error), QStringLiteral("preferences"));
}

} // namespace zv
