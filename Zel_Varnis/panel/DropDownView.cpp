#include "Zel_Varnis/panel/DropDownView.h"

#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/DropDownViewSeparatorItem.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "platform/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Localization.h"

#include <QPainter>

namespace zv {
namespace {
template <typename Interface> QObject* objectOf(Interface* adopter) {
    if (!adopter)
        return nullptr;
    auto* object = dynamic_cast<QObject*>(adopter);
    if (!object)
        fatal(QStringLiteral("An option list's data source and delegate must be QObjects"));
    return object;
}
} // namespace

DropDownView::DropDownView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (Environment::hasCurrent()) {
        QPointer<DropDownView> weakSelf(this);
        languageObservation_ = Environment::current().notifications->addObserver(
            QString::fromLatin1(Localization::kLanguageChangeNotification), this, [weakSelf](const Notification&) {
                if (weakSelf)
                    weakSelf->reloadData();
            });
    }
}

double DropDownView::contentHeight(const QList<int>& rowsPerSection) {
    double rows = 0;
    for (int count : rowsPerSection)
        rows += std::max(count, 0);
    const auto sections = rowsPerSection.size();
    return rows * rowHeight + (sections > 1 ? static_cast<double>(sections - 1) * separatorHeight : 0.0);
}

double DropDownView::contentHeight(DropDownViewDataSource& dataSource) {
    QList<int> rows;
    const int sections = dataSource.numberOfSections();
    for (int section = 0; section < sections; ++section)
        rows << dataSource.numberOfItems(nullptr, section);
    return contentHeight(rows);
}

void DropDownView::setDataSource(DropDownViewDataSource* dataSource) {
    dataSourceObject_ = objectOf(dataSource);
    dataSource_ = dataSource;
}

void DropDownView::setDelegate(DropDownViewDelegate* delegate) {
    delegateObject_ = objectOf(delegate);
    delegate_ = delegate;
}

DropDownViewDataSource* DropDownView::dataSource() const {
    return dataSourceObject_ ? dataSource_ : nullptr;
}

DropDownViewDelegate* DropDownView::delegate() const {
    return delegateObject_ ? delegate_ : nullptr;
}

void DropDownView::reloadData() {
    // Rows being clicked may ask for this: they go once their event is over.
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
            widget->deleteLater();
        }
    viewItems.clear();
    separators_.clear();
    laidOutHeight_ = 0;
    DropDownViewDataSource* source = dataSource();
    if (!source)
        return;
    const int sections = source->numberOfSections();
    QList<int> counts;
    for (int section = 0; section < sections; ++section)
        counts << std::max(source->numberOfItems(this, section), 0);
    laidOutHeight_ = contentHeight(counts);
    // Section 0 on top, row 0 at the top of its section, one separator between
    // neighbouring sections; y runs down from the top of the laid-out rows.
    double y = 0;
    QPointer<DropDownView> weakSelf(this);
    for (int section = 0; section < sections; ++section) {
        if (section > 0) {
            auto* separator = ItemIdentifiable::instantiate<DropDownViewSeparatorItem>(this);
            separator->setParent(this);
            separator->setGeometry(0, static_cast<int>(y), 340, static_cast<int>(separatorHeight));
            separator->show();
            separators_ << separator;
            y += separatorHeight;
        }
        for (int row = 0; row < counts[section]; ++row) {
            const IndexPath path{row, section};
            DropDownViewItem* item = source->item(this, path);
            if (!item)
                continue;
            item->setParent(this);
            item->setGeometry(0, static_cast<int>(y), 340, static_cast<int>(rowHeight));
            item->mouseDownCallback = [weakSelf, section, item, path] {
                if (weakSelf)
                    weakSelf->select(section, item, path);
            };
            item->show();
            viewItems[section].append(item);
            y += rowHeight;
        }
    }
}

void DropDownView::prepareForReuse() {
    update();
}

void DropDownView::select(int section, DropDownViewItem* pressed, IndexPath indexPath) {
    const auto rows = viewItems.value(section);
    if (rows.isEmpty())
        return;
    DropDownViewDelegate* listener = delegate();
    const bool radio = listener && listener->shouldBehaviorLikeRadioAt(*this, section);
    if (radio) {
        for (DropDownViewItem* row : rows) {
            if (row != pressed && row->isSelected) {
                row->setSelectedShowingCheck(false);
            } else if (row == pressed && !row->isSelected) {
                row->setSelectedShowingCheck(true);
                if (auto* d = delegate())
                    d->didSelectItemAt(*this, indexPath);
            }
        }
        return;
    }
    pressed->setSelectedShowingCheck(!pressed->isSelected);
    if (auto* d = delegate()) {
        if (pressed->isSelected)
            d->didSelectItemAt(*this, indexPath);
        else
            d->didDeselectItemAt(*this, indexPath);
    }
}

void DropDownView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), panelHoverColor());
}

} // namespace zv
