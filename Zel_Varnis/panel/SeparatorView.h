#pragma once

#include <QWidget>

namespace zv {

// The hairline between switch rows, in the colour "separatorColor".
class SeparatorView : public QWidget {
    Q_OBJECT
public:
    explicit SeparatorView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zv
