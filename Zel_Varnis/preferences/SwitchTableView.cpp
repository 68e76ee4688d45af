#include "Zel_Varnis/preferences/SwitchTableView.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

namespace zv {

SwitchTableView::SwitchTableView(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(false); // ours is drawn between rows only
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

ProposedDrop SwitchTableView::proposedDropAt(const QPoint& viewportPoint) const {
    const QModelIndex index = indexAt(viewportPoint);
    if (!index.isValid())
        return {viewportPoint.y() < 0 ? 0 : count(), DropOperation::above};
    const QRect rect = visualRect(index);
    const int quarter = rect.height() / 4;
    if (viewportPoint.y() < rect.top() + quarter)
        return {index.row(), DropOperation::above};
    if (viewportPoint.y() > rect.bottom() - quarter)
        return {index.row() + 1, DropOperation::above};
    return {index.row(), DropOperation::on};
}

void SwitchTableView::startDrag(Qt::DropActions) {
    QListWidgetItem* item = currentItem();
    if (!item || !pasteboardWriterForRow)
        return;
    QMimeData* data = pasteboardWriterForRow(row(item));
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (QWidget* cell = itemWidget(item)) {
        drag->setPixmap(cell->grab());
        drag->setHotSpot(cell->mapFromGlobal(QCursor::pos()));
    }
    // The drop handler reorders the store; whatever the drop answers, the
    // list itself removes nothing.
    drag->exec(Qt::MoveAction);
    indicatorRow_ = -1;
    viewport()->update();
}

void SwitchTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(draggedType)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SwitchTableView::dragMoveEvent(QDragMoveEvent* event) {
    const ProposedDrop proposed = proposedDropAt(event->position().toPoint());
    if (validateDrop && validateDrop(proposed.row, proposed.operation)) {
        // The line marks the gap; a drop onto a row that were taken marks nothing.
        indicatorRow_ = proposed.operation == DropOperation::above ? proposed.row : -1;
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        indicatorRow_ = -1;
        event->ignore();
    }
    viewport()->update();
}

void SwitchTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    indicatorRow_ = -1;
    viewport()->update();
    event->accept();
}

void SwitchTableView::dropEvent(QDropEvent* event) {
    const ProposedDrop proposed = proposedDropAt(event->position().toPoint());
    indicatorRow_ = -1;
    viewport()->update();
    if (acceptDrop && acceptDrop(event->mimeData(), proposed.row, proposed.operation)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void SwitchTableView::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (indicatorRow_ < 0)
        return;
    int y = 0;
    if (indicatorRow_ < count())
        y = visualItemRect(item(indicatorRow_)).top();
    else if (count() > 0)
        y = visualItemRect(item(count() - 1)).bottom() + 1;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(4, y, viewport()->width() - 4, y);
}

void SwitchTableView::keyPressEvent(QKeyEvent* event) {
    const bool bare = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (bare && event->key() == Qt::Key_Space && !event->isAutoRepeat() && currentRow() >= 0 && toggleRow) {
        toggleRow(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace zv
