#pragma once

#include "platform/foundation/Cancellable.h"

#include <QWidget>

namespace zv {

class CustomizeButton;
class PanelButton;
class PreferencesContentView;

// The panel's bottom bar (340 x 60): Preferences, Customize (with a red dot
// while there are new switches) and Quit.
class PreferencesCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;

    explicit PreferencesCell(QWidget* parent = nullptr);

    PreferencesContentView* contentView = nullptr;
    PanelButton* preferencesButton = nullptr;
    PanelButton* quitButton = nullptr;
    CustomizeButton* customizeButton = nullptr;

    void updateLocale();
    void prepareForReuse();

    void onClickPreferenceButton();
    void onClickCutomizeButton();
    void onClickQuitButton();

    // The hover of the Preferences and Quit buttons for a pointer at the point.
    void hoverAt(QPoint point);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRedPoint();
    Cancellable languageObservation_;
};

} // namespace zv
