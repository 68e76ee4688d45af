#include "Zel_Varnis/preferences/KeyboardFocusMark.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace zv {
namespace {

constexpr int kRingWidth = 2;
// The ring stands this far outside the widget, clear of its own frame.
constexpr int kRingOffset = 3;

// The ring itself: painted over the window, letting every click through.
class FocusRing final : public QWidget {
public:
    explicit FocusRing(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, kRingWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = kRingWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
    }
};

KeyboardFocusMark* instance = nullptr;

} // namespace

void KeyboardFocusMark::install() {
    if (instance || !qApp)
        return;
    instance = new KeyboardFocusMark();
}

KeyboardFocusMark* KeyboardFocusMark::current() {
    return instance;
}

KeyboardFocusMark::KeyboardFocusMark() : QObject(qApp) {
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    connect(this, &QObject::destroyed, [] { instance = nullptr; });
}

QWidget* KeyboardFocusMark::markedWidget() const {
    return ring_ && ring_->isVisible() ? target_.data() : nullptr;
}

bool KeyboardFocusMark::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Keys that only change letters' case or set up a combination show nothing yet.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (!keyboard_ && key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta) {
            keyboard_ = true;
            follow(QApplication::focusWidget());
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (keyboard_) {
            keyboard_ = false;
            follow(nullptr);
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        if (target_ && watched->isWidgetType())
            for (const QPointer<QWidget>& link : std::as_const(chain_))
                if (link == watched) {
                    if (event->type() == QEvent::ParentChange)
                        follow(target_);
                    else
                        place();
                    break;
                }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardFocusMark::follow(QWidget* widget) {
    target_ = keyboard_ ? widget : nullptr;
    chain_.clear();
    for (QWidget* link = target_; link; link = link->isWindow() ? nullptr : link->parentWidget())
        chain_.append(link);
    place();
}

void KeyboardFocusMark::place() {
    QWidget* window = target_ ? target_->window() : nullptr;
    if (!window || !target_->isVisible() || window == target_) {
        if (ring_)
            ring_->hide();
        return;
    }
    if (!ring_ || ring_->parentWidget() != window) {
        delete ring_;
        ring_ = new FocusRing(window);
    }
    // Only what of the widget shows inside its parents: a row scrolled half
    // out of its list is marked where it shows.
    QRect inWindow = target_->rect();
    for (QWidget* link = target_; link != window; link = link->parentWidget())
        inWindow = inWindow.translated(link->pos()) & link->parentWidget()->rect();
    if (inWindow.isEmpty()) {
        ring_->hide();
        return;
    }
    static_cast<FocusRing*>(ring_.data())->color = target_->palette().color(QPalette::Active, QPalette::Highlight);
    ring_->setGeometry(inWindow.adjusted(-kRingOffset, -kRingOffset, kRingOffset, kRingOffset));
    ring_->raise();
    ring_->show();
    ring_->update();
}

} // namespace zv
