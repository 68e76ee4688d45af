#include "platform/desktop/linux/StatusItemHost.h"

#include "platform/desktop/Appearance.h"
#include "platform/desktop/linux/StatusMenuWindow.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <algorithm>

namespace zv {

DesktopStatusItem::DesktopStatusItem(Scheduler& scheduler) : scheduler_(scheduler) {
    watchScreens();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setToolTip(QString::fromLatin1(kBarTitle));
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                toggleMenu(clickedTrayFrame());
            }
        });
        return; // shown with its first image
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        logError(QStringLiteral("Neither a system tray nor a screen: no status item button"),
                 QStringLiteral("desktop"));
        return;
    }
    // No tray: a small bar at the top of the primary screen stands in for the menu bar.
    bar_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                  Qt::X11BypassWindowManagerHint);
    bar_->setWindowTitle(QString::fromLatin1(kBarTitle));
    bar_->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(bar_.get());
    layout->setContentsMargins(6, 0, 6, 0);
    barButton_ = new QToolButton(bar_.get());
    barButton_->setAutoRaise(true);
    barButton_->setCheckable(true);
    barButton_->setIconSize(QSize(18, 18));
    barButton_->setAccessibleName(QString::fromLatin1(kBarTitle));
    layout->addWidget(barButton_);
    connect(barButton_, &QToolButton::clicked, this, [this] {
        barButton_->setChecked(highlighted_);
        toggleMenu(buttonFrame());
    });
    applyBarColors();
    connect(&Appearance::current(), &Appearance::changed, this, &DesktopStatusItem::applyBarColors);
    placeBar();
    bar_->show();
    logInfo(QStringLiteral("Status item shown in the stand-in bar"), QStringLiteral("desktop"));
}

void DesktopStatusItem::placeBar() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!bar_ || !screen)
        return;
    const QRect area = screen->geometry();
    const int width = 36;
    bar_->setGeometry(area.right() + 1 - width - 8, area.top(), width, kBarHeight);
}

void DesktopStatusItem::watchScreens() {
    const auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &DesktopStatusItem::screensChanged);
        connect(screen, &QScreen::availableGeometryChanged, this, &DesktopStatusItem::screensChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        screensChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &DesktopStatusItem::screensChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &DesktopStatusItem::screensChanged);
}

void DesktopStatusItem::screensChanged() {
    // Once the burst of notices is over and a removed screen is gone from the list.
    if (screenChangePending_)
        return;
    screenChangePending_ = true;
    std::weak_ptr<bool> alive = alive_;
    scheduler_.post([this, alive] {
        if (!alive.lock())
            return;
        screenChangePending_ = false;
        placeBar();
        if (open_ && menu_)
            menu_->follow(buttonFrame());
    });
}

DesktopStatusItem::~DesktopStatusItem() {
    *alive_ = false;
    delegate_ = nullptr;
    if (menu_)
        menu_->setView(nullptr);
}

void DesktopStatusItem::applyBarColors() {
    const bool dark = Appearance::current().isDark();
    QPalette barPalette = bar_->palette();
    barPalette.setColor(QPalette::Window, dark ? QColor(36, 36, 38) : QColor(232, 232, 234));
    barPalette.setColor(QPalette::Button, dark ? QColor(70, 70, 74) : QColor(200, 200, 204));
    bar_->setPalette(barPalette);
}

StatusMenuWindow& DesktopStatusItem::menu() {
    if (!menu_) {
        menu_ = std::make_unique<StatusMenuWindow>();
        menu_->setView(menuView_);
        connect(menu_.get(), &StatusMenuWindow::closed, this, [this] {
            if (!open_)
                return;
            open_ = false;
            logInfo(QStringLiteral("Status menu closed"), QStringLiteral("desktop"));
            if (delegate_)
                delegate_->menuDidClose();
        });
    }
    return *menu_;
}

QIcon DesktopStatusItem::withRim(const QIcon& icon) {
    const QList<QSize> sizes = icon.availableSizes();
    if (icon.isNull() || sizes.isEmpty())
        return icon;
    const QPixmap pixmap = icon.pixmap(sizes.first());
    const QImage glyph = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // The glyph's ink, weighed by how much of each pixel it covers.
    double inkGrey = 0, cover = 0;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            const QRgb pixel = glyph.pixel(x, y);
            inkGrey += qGray(pixel) * qAlpha(pixel);
            cover += qAlpha(pixel);
        }
    if (cover <= 0)
        return icon;
    const QColor rimColor = inkGrey / cover > 127 ? QColor(28, 28, 30) : QColor(Qt::white);
    // The rim: the glyph's shape grown by about one point, under the glyph.
    const int radius = std::max(1, qRound(pixmap.devicePixelRatio()));
    QImage rim(glyph.size(), QImage::Format_ARGB32);
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            int alpha = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx)
                    if (glyph.valid(x + dx, y + dy))
                        alpha = std::max(alpha, qAlpha(glyph.pixel(x + dx, y + dy)));
            rim.setPixel(x, y, qRgba(rimColor.red(), rimColor.green(), rimColor.blue(), alpha));
        }
    QImage result = rim.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&result);
        painter.drawImage(0, 0, glyph);
    }
    QPixmap rimmed = QPixmap::fromImage(result);
    rimmed.setDevicePixelRatio(pixmap.devicePixelRatio());
    return QIcon(rimmed);
}

bool DesktopStatusItem::hasButton() const {
    return tray_ || bar_;
}

void DesktopStatusItem::setImage(const QIcon& icon, const QString& name) {
    imageName_ = name;
    if (tray_) {
        // The tray's background is the tray's own, light or dark whatever our
        // colour scheme, and most trays do not say which: the icon keeps the
        // scheme's ink with a thin rim in the opposite one, so it shows on both.
        tray_->setIcon(withRim(icon));
        if (!tray_->isVisible()) {
            tray_->show();
            logInfo(QStringLiteral("Status item shown in the system tray"), QStringLiteral("desktop"));
        }
    }
    if (barButton_)
        barButton_->setIcon(icon);
}

void DesktopStatusItem::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    if (barButton_)
        barButton_->setChecked(highlighted);
}

std::optional<QRect> DesktopStatusItem::buttonFrame() const {
    if (barButton_)
        return QRect(barButton_->mapToGlobal(QPoint(0, 0)), barButton_->size());
    if (tray_) {
        const QRect frame = tray_->geometry();
        if (frame.isValid() && !frame.isEmpty())
            return frame;
        return frameAroundLastClick();
    }
    return std::nullopt;
}

QRect DesktopStatusItem::clickedTrayFrame() {
    // Each answer here is a round trip to the X server: a click asks once.
    const QRect frame = tray_->geometry();
    if (frame.isValid() && !frame.isEmpty())
        return frame;
    lastClick_ = QCursor::pos();
    return frameAroundLastClick();
}

QRect DesktopStatusItem::frameAroundLastClick() const {
    // Trays that do not tell where the icon is: the last click marks it.
    return {lastClick_ - QPoint(12, 12), QSize(24, 24)};
}

void DesktopStatusItem::setMenuView(QWidget* view) {
    menuView_ = view;
    if (menu_)
        menu_->setView(view);
    if (!view)
        return;
    // The window is made ready from the main queue, so that a click only
    // places, maps and paints it; the caller's own work finishes first.
    std::weak_ptr<bool> alive = alive_;
    scheduler_.post([this, alive] {
        if (alive.lock() && menuView_ && !open_)
            menu().prepare();
    });
}

QWidget* DesktopStatusItem::menuView() const {
    return menuView_;
}

void DesktopStatusItem::toggleMenu(std::optional<QRect> frame) {
    if (open_) {
        cancelTracking();
        return;
    }
    openMenu(frame, QPoint(0, frame ? frame->height() : 0));
}

void DesktopStatusItem::popUpMenu(QPoint offsetInButton) {
    if (open_)
        return;
    openMenu(buttonFrame(), offsetInButton);
}

void DesktopStatusItem::openMenu(std::optional<QRect> frame, QPoint offset) {
    if (!frame)
        return;
    open_ = true;
    if (delegate_)
        delegate_->menuWillOpen();
    if (!open_)
        return; // the delegate closed it again
    menu().openAt(*frame, offset);
    logInfo(QStringLiteral("Status menu opened"), QStringLiteral("desktop"));
}

void DesktopStatusItem::cancelTracking() {
    if (!open_)
        return;
    if (menu_ && menu_->isVisible()) {
        menu_->hide(); // the window's close event tells the delegate
        return;
    }
    open_ = false;
    if (delegate_)
        delegate_->menuDidClose();
}

bool DesktopStatusItem::isMenuOpen() const {
    return open_;
}

void DesktopStatusItem::whenIconShown(std::function<void()> done) {
    iconShownHandlers_.push_back(std::move(done));
    if (iconPainted_) {
        iconPainted();
        return;
    }
    watchIconPaint();
}

void DesktopStatusItem::watchIconPaint() {
    if (watchingIconPaint_)
        return;
    watchingIconPaint_ = true;
    // Qt draws an XEmbed tray icon in a window of its own; the stand-in bar is ours.
    QWidget* iconWindow = bar_.get();
    if (tray_) {
        iconWindow = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QSystemTrayIconSys"))
                iconWindow = widget;
    }
    if (iconWindow)
        iconWindow->installEventFilter(this);
    std::weak_ptr<bool> alive = alive_;
    scheduler_.after(iconWindow ? kIconShownFallback : std::chrono::milliseconds(0), [this, alive] {
        if (alive.lock())
            iconPainted();
    });
}

bool DesktopStatusItem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !iconPainted_) {
        watched->removeEventFilter(this);
        // Posted: the handlers run once this paint is on its way to the screen.
        std::weak_ptr<bool> alive = alive_;
        scheduler_.post([this, alive] {
            if (alive.lock())
                iconPainted();
        });
    }
    return StatusItem::eventFilter(watched, event);
}

void DesktopStatusItem::iconPainted() {
    iconPainted_ = true;
    for (auto& handler : std::exchange(iconShownHandlers_, {}))
        handler();
}

std::unique_ptr<StatusItem> DesktopStatusItemHost::makeStatusItem() {
    return std::make_unique<DesktopStatusItem>(scheduler_);
}

} // namespace zv
