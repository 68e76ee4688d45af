#include "Zel_Varnis/switches/system/EjectDiskPreferences.h"

#include "Zel_Varnis/switches/system/EjectDiskSwitch.h"
#include "platform/Environment.h"
#include "platform/desktop/SchemePalette.h"
#include "platform/devices/Volumes.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zv {

EjectDiskPreferences::EjectDiskPreferences(QWidget* parent) : QWidget(parent) {
    descriptionLabel = new QLabel(this);
    descriptionLabel->setTextFormat(Qt::PlainText);
    descriptionLabel->setWordWrap(true);
    tableView = new QListWidget(this);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setUniformItemSizes(true);
    addButton = new QToolButton(this);
    addButton->setText(QStringLiteral("+"));
    removeButton = new QToolButton(this);
    removeButton->setText(QStringLiteral("\u2212"));
    for (QToolButton* button : {addButton, removeButton})
        button->setFixedSize(28, 24);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(descriptionLabel);
    layout->addWidget(tableView, 1);
    layout->addLayout(buttons);

    connect(addButton, &QToolButton::clicked, this, [this] { onAddOrRemove(0); });
    connect(removeButton, &QToolButton::clicked, this, [this] { onAddOrRemove(1); });
    connect(tableView, &QListWidget::itemSelectionChanged, this, [this] { updateRemoveSegment(); });

    Environment& env = Environment::current();
    languageObservation_ =
        env.notifications->addObserver(QString::fromLatin1(Localization::kLanguageChangeNotification), this,
                                       [this](const Notification&) { updateLocale(); });
    updateLocale();
    reloadList();
    updateRemoveSegment();
}

void EjectDiskPreferences::updateLocale() {
    descriptionLabel->setText(
        Environment::current().localization->localized(QStringLiteral("eject-disk.exclude-items-from-eject")));
}

void EjectDiskPreferences::updateRemoveSegment() {
    removeButton->setEnabled(!tableView->selectedItems().isEmpty());
}

void EjectDiskPreferences::reloadList() {
    arranged_.clear();
    const auto stored =
        Environment::current().standardDefaults->array(QString::fromLatin1(EjectDiskSwitch::kExcludeItemsKey));
    for (const QVariant& value : stored.value) {
        const QString text = value.typeId() == QMetaType::QString ? value.toString() : QString();
        if (!arranged_.contains(text))
            arranged_ << text;
    }
    tableView->clear();
    for (const QString& text : arranged_) {
        auto* row = new QListWidgetItem(text, tableView);
        row->setSizeHint(QSize(0, kRowHeight));
    }
}

void EjectDiskPreferences::saveList(const QStringList& paths) {
    Environment::current().standardDefaults->set(QString::fromLatin1(EjectDiskSwitch::kExcludeItemsKey), paths);
    reloadList();
    updateRemoveSegment();
}

void EjectDiskPreferences::addChosenFolders(const QStringList& localPaths) {
    QStringList paths = arranged_;
    Volumes& volumes = Environment::current().require<Volumes>();
    for (const QString& local : localPaths) {
        const QString path = volumes.productPath(local);
        if (!paths.contains(path))
            paths << path;
    }
    saveList(paths);
}

void EjectDiskPreferences::onAddOrRemove(int segment) {
    if (segment == 0) {
        if (!window())
            return;
        Volumes& volumes = Environment::current().require<Volumes>();
        auto* dialog = new QFileDialog(window());
        followScheme(dialog); // a sheet does not take its window's scheme by itself
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setDirectory(volumes.volumesFolder());
        dialog->setLabelText(QFileDialog::Accept,
                             Environment::current().localization->localized(QStringLiteral("eject-disk.choose")));
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QFileDialog::filesSelected, this,
                [this](const QStringList& chosen) { addChosenFolders(chosen); });
        dialog->open();
        return;
    }
    QStringList remaining;
    for (int row = 0; row < tableView->count(); ++row)
        if (!tableView->item(row)->isSelected())
            remaining << arranged_.value(row);
    saveList(remaining);
}

} // namespace zv
