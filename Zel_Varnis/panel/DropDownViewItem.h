#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace zv {

// One option row: a check mark and a title, 30 points high. Made with
// ItemIdentifiable::instantiate<DropDownViewItem>(owner).
class DropDownViewItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;

    explicit DropDownViewItem(QWidget* parent = nullptr);

    QLabel* checkImageView = nullptr;
    QLabel* titleTextField = nullptr;
    std::function<void()> mouseDownCallback;
    bool isHightlighted = false;
    bool isSelected = false;

    // Sets the title as plain text.
    void setTitle(const QString& title);
    // Selects or deselects the row and shows or hides its check mark.
    void setSelectedShowingCheck(bool selected);
    void applyHighlight();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
};

} // namespace zv
