#pragma once

#include <QListWidget>
#include <functional>

namespace zv {

// Where a drag would drop: between two rows (above the proposed row) or onto one.
enum class DropOperation { on = 0, above = 1 };

// A place a drop is proposed for: the row and whether above it or onto it.
struct ProposedDrop {
    int row = 0;
    DropOperation operation = DropOperation::above;
    bool operator==(const ProposedDrop&) const = default;
};

// The Customize pane's list: one stop of the Tab chain, whose arrow keys move
// the selection and whose Space ticks or unticks the selected row's box (the
// boxes themselves take only clicks). A drag carries one row. A drop near a row's edge
// proposes the gap between two rows, a drop on a row's middle proposes that
// row itself; which of them the owner takes, what a drag carries and what a
// drop does is the owner's. The list never moves or removes a row by itself.
class SwitchTableView : public QListWidget {
    Q_OBJECT
public:
    explicit SwitchTableView(QWidget* parent = nullptr);

    // The one kind of drag the list takes.
    QString draggedType;
    std::function<QMimeData*(int row)> pasteboardWriterForRow;
    std::function<bool(int row, DropOperation operation)> validateDrop;
    std::function<bool(const QMimeData* data, int row, DropOperation operation)> acceptDrop;
    // Space on the list: what the row's box would do when clicked.
    std::function<void(int row)> toggleRow;

    // Where a drop at the point lands: the middle half of a row is the row
    // itself; its top and bottom quarters are the gaps above and below it
    // (the row count below the last row).
    ProposedDrop proposedDropAt(const QPoint& viewportPoint) const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int indicatorRow_ = -1;
};

} // namespace zv
