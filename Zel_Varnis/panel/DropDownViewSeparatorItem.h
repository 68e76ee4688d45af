#pragma once

#include <QWidget>

namespace zv {

// The 2-point line between two sections of an option list.
class DropDownViewSeparatorItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 2;
    explicit DropDownViewSeparatorItem(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zv
