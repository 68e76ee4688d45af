#pragma once

#include <QToolButton>

namespace zv {

class AnimatedBackground;

// A borderless button of the bottom bar with a rounded background that the
// bar animates on hover.
class PanelButton : public QToolButton {
    Q_OBJECT
public:
    explicit PanelButton(QWidget* parent = nullptr);

    AnimatedBackground& background() const { return *background_; }
    int cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnimatedBackground* background_ = nullptr;
};

} // namespace zv
