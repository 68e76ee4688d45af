#pragma once

#include "Zel_Varnis/panel/IndexPath.h"
#include "platform/foundation/Cancellable.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

namespace zv {

class DropDownViewDataSource;
class DropDownViewDelegate;
class DropDownViewItem;

// A switch's option list, shown under its row while open: sections of 30-point
// rows with 2-point separators between them, section 0 on top. Radio sections
// keep exactly one row selected; check sections flip the clicked row.
class DropDownView : public QWidget {
    Q_OBJECT
public:
    static constexpr double rowHeight = 30.0;
    static constexpr double separatorHeight = 2.0;

    explicit DropDownView(QWidget* parent = nullptr);

    // The height of a list with these row counts, separators included. Every
    // switch's dropDownHeight comes from here, so no row is ever clipped.
    static double contentHeight(const QList<int>& rowsPerSection);
    static double contentHeight(DropDownViewDataSource& dataSource);

    // Both are held weakly; the switch adopting them must be a QObject.
    void setDataSource(DropDownViewDataSource* dataSource);
    void setDelegate(DropDownViewDelegate* delegate);
    DropDownViewDataSource* dataSource() const;
    DropDownViewDelegate* delegate() const;

    // Builds every row anew from the data source.
    void reloadData();
    void prepareForReuse();

    // The rows of each section in row order, as laid out by the last reload.
    QMap<int, QList<DropDownViewItem*>> viewItems;
    QList<QWidget*> separators() const { return separators_; }
    double laidOutHeight() const { return laidOutHeight_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void select(int section, DropDownViewItem* pressed, IndexPath indexPath);

    DropDownViewDataSource* dataSource_ = nullptr;
    QPointer<QObject> dataSourceObject_;
    DropDownViewDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    QList<QWidget*> separators_;
    double laidOutHeight_ = 0;
    Cancellable languageObservation_;
};

} // namespace zv
