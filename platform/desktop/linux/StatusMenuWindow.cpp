#include "platform/desktop/linux/StatusMenuWindow.h"

#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace zv {

StatusMenuWindow::StatusMenuWindow() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setObjectName(QStringLiteral("StatusMenuWindow"));
    // A click on the icon while the menu is open only closes the menu; it must
    // not reach the icon again and reopen it.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Shown only when the view is taller than the room on the screen (fit).
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    layout->addWidget(scroll_);
}

StatusMenuWindow::~StatusMenuWindow() {
    setView(nullptr);
}

void StatusMenuWindow::setView(QWidget* view) {
    if (view_ == view)
        return;
    if (view_) {
        view_->removeEventFilter(this);
        scroll_->takeWidget();
    }
    view_ = view;
    if (view_) {
        scroll_->setWidget(view_);
        view_->installEventFilter(this);
        view_->show();
    }
    if (isVisible())
        fit();
}

QWidget* StatusMenuWindow::view() const {
    return view_;
}

QRect StatusMenuWindow::placement(QRect anchor, QPoint offset, QSize content, QRect available) {
    const int width = std::min(content.width(), available.width());
    // Below: from the offset; above: ending as far above the icon as the offset leaves below it.
    const int gap = std::max(0, offset.y() - anchor.height());
    const int belowTop = std::max(anchor.top() + offset.y(), available.top());
    const int roomBelow = available.bottom() + 1 - belowTop;
    const int aboveBottom = std::min(anchor.top() - gap, available.bottom() + 1);
    const int roomAbove = aboveBottom - available.top();
    int y = belowTop;
    int height = std::min(content.height(), std::max(roomBelow, 1));
    if (content.height() > roomBelow && (content.height() <= roomAbove || roomAbove > roomBelow)) {
        // A tray at the bottom of the screen, or more room above: open upwards.
        height = std::min(content.height(), std::max(roomAbove, 1));
        y = aboveBottom - height;
    }
    const int x = std::clamp(anchor.left() + offset.x(), available.left(), available.right() + 1 - width);
    return {x, y, width, height};
}

void StatusMenuWindow::prepare() {
    if (isVisible())
        return;
    ensurePolished();
    if (view_) {
        view_->ensurePolished();
        resize(view_->size());
    }
    layout()->activate();
    create();
}

void StatusMenuWindow::openAt(QRect anchor, QPoint offset) {
    anchor_ = anchor;
    offset_ = offset;
    // A remembered place would put other rows under the pointer than the user saw last.
    scroll_->verticalScrollBar()->setValue(0);
    fit();
    show();
    raise();
    activateWindow();
}

void StatusMenuWindow::follow(std::optional<QRect> anchor) {
    if (!isVisible())
        return;
    if (!anchor || !QGuiApplication::screenAt(anchor->center())) {
        hide();
        return;
    }
    anchor_ = *anchor;
    fit();
}

void StatusMenuWindow::fit() {
    const QSize content = view_ ? view_->size() : QSize(1, 1);
    QScreen* screen = QGuiApplication::screenAt(anchor_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), content);
    QRect frame = placement(anchor_, offset_, content, available);
    const bool scrolls = frame.height() < content.height();
    if (scrolls) {
        // A view taller than the room scrolls, and its scroll bar says so:
        // the window widens by the bar rather than cover the view's edge.
        scroll_->verticalScrollBar()->setPalette(view_->palette());
        const int bar = scroll_->verticalScrollBar()->sizeHint().width();
        frame = placement(anchor_, offset_, QSize(content.width() + bar, content.height()), available);
    }
    scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setGeometry(frame);
}

void StatusMenuWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The closed window's pixels (shared with the X server, the size of the
    // panel) are given back; the next opening paints a new store whole anyway.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (QBackingStore* store = backingStore(); store && !isVisible() && store->size() != QSize(1, 1))
                store->resize(QSize(1, 1));
        },
        Qt::QueuedConnection);
    emit closed();
}

void StatusMenuWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool StatusMenuWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Resize && isVisible())
        fit();
    if (watched == view_ && event->type() == QEvent::PaletteChange)
        scroll_->verticalScrollBar()->setPalette(view_->palette());
    return QWidget::eventFilter(watched, event);
}

} // namespace zv
