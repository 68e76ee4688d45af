#pragma once

#include "platform/desktop/StatusItem.h"

#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QSystemTrayIcon;
class QToolButton;

namespace zv {

class Scheduler;
class StatusMenuWindow;

// The status item of a Linux desktop: a tray icon when a system tray exists,
// otherwise a small always-on-top bar at the top of the primary screen that
// holds the icon. A click opens the menu window at the icon; when the screens
// change, the open menu follows the icon or closes.
class DesktopStatusItem final : public StatusItem {
    Q_OBJECT
public:
    static constexpr const char* kBarTitle = "ZelVarnis";
    static constexpr int kBarHeight = 24;

    // Where the icon's first paint cannot be seen (a tray that draws the icon
    // itself), work waiting for it starts this long after it was shown.
    static constexpr std::chrono::milliseconds kIconShownFallback{300};

    explicit DesktopStatusItem(Scheduler& scheduler);
    ~DesktopStatusItem() override;

    bool hasButton() const override;
    void setImage(const QIcon& icon, const QString& name) override;
    QString imageName() const override { return imageName_; }
    void setHighlighted(bool highlighted) override;
    bool isHighlighted() const override { return highlighted_; }
    std::optional<QRect> buttonFrame() const override;
    void setMenuView(QWidget* view) override;
    QWidget* menuView() const override;
    void setMenuDelegate(StatusMenuDelegate* delegate) override { delegate_ = delegate; }
    void popUpMenu(QPoint offsetInButton) override;
    void cancelTracking() override;
    bool isMenuOpen() const override;
    void whenIconShown(std::function<void()> done) override;

    bool usesTray() const { return tray_ != nullptr; }

    // The icon with a thin rim in the ink opposite to its own (light around a
    // dark glyph, dark around a light one), so that it shows on any background.
    static QIcon withRim(const QIcon& icon);

private:
    void toggleMenu(std::optional<QRect> frame);
    void openMenu(std::optional<QRect> frame, QPoint offset);
    // The tray icon's frame at a click, asked of the X server once.
    QRect clickedTrayFrame();
    QRect frameAroundLastClick() const;
    // The menu window, made when it first opens.
    StatusMenuWindow& menu();
    // The stand-in bar sits at the top right of the primary screen, whatever its size.
    void placeBar();
    // A change of the screens moves the bar and the open menu with them.
    void watchScreens();
    void screensChanged();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Watches the window that draws the icon for its first paint.
    // The stand-in bar is light or dark with the colour scheme, as the icon's ink is.
    void applyBarColors();
    void watchIconPaint();
    void iconPainted();

    Scheduler& scheduler_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QWidget> bar_;
    QToolButton* barButton_ = nullptr;
    std::unique_ptr<StatusMenuWindow> menu_;
    QPointer<QWidget> menuView_;
    StatusMenuDelegate* delegate_ = nullptr;
    QString imageName_;
    bool highlighted_ = false;
    bool open_ = false;
    QPoint lastClick_;
    bool iconPainted_ = false;
    bool watchingIconPaint_ = false;
    bool screenChangePending_ = false;
    std::vector<std::function<void()>> iconShownHandlers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DesktopStatusItemHost final : public StatusItemHost {
public:
    explicit DesktopStatusItemHost(Scheduler& scheduler) : scheduler_(scheduler) {}
    std::unique_ptr<StatusItem> makeStatusItem() override;

private:
    Scheduler& scheduler_;
};

} // namespace zv
