#pragma once

#include <QWidget>

class QLabel;

namespace zv {

// What the panel shows instead of rows when no switch is enabled (340 x 240).
class SwitchEmptyViewCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 240;
    explicit SwitchEmptyViewCell(QWidget* parent = nullptr);

    QLabel* emptySwitchTitleTextField = nullptr;
    QLabel* emptySwitchDescriptionTextField = nullptr;
};

} // namespace zv
