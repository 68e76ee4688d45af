#pragma once

#include <QWidget>

namespace zv {

class AnimatedBackground;

// The base of the panel's rows: a hover background (panelHoverColor) that
// shows only while no option list is open.
class CommonViewItem : public QWidget {
    Q_OBJECT
public:
    explicit CommonViewItem(QWidget* parent = nullptr);

    virtual void prepareForReuse();
    AnimatedBackground& background() const { return *background_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // No option list is open in the panel.
    static bool noListOpen();

private:
    AnimatedBackground* background_ = nullptr;
};

} // namespace zv
