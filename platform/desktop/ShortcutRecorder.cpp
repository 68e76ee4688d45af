#include "platform/desktop/ShortcutRecorder.h"

#include "platform/Environment.h"
#include "platform/desktop/ShortcutRecorderDelegate.h"
#include "platform/services/Localization.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <utility>

namespace zv {
namespace {

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

QString localized(const char* key) {
    return Environment::current().localization->localized(QString::fromLatin1(key));
}

// The keys that have a name rather than a character, by the name Qt's portable
// text gives them, with the word each is shown as.
const std::pair<const char*, const char*> kNamedKeys[] = {
    {"Space", "shortcut-recorder.key.space"},
    {"Return", "shortcut-recorder.key.return"},
    {"Enter", "shortcut-recorder.key.enter"},
    {"Tab", "shortcut-recorder.key.tab"},
    {"Backspace", "shortcut-recorder.key.backspace"},
    {"Del", "shortcut-recorder.key.delete"},
    {"Ins", "shortcut-recorder.key.insert"},
    {"Home", "shortcut-recorder.key.home"},
    {"End", "shortcut-recorder.key.end"},
    {"PgUp", "shortcut-recorder.key.page-up"},
    {"PgDown", "shortcut-recorder.key.page-down"},
    {"Left", "shortcut-recorder.key.left"},
    {"Right", "shortcut-recorder.key.right"},
    {"Up", "shortcut-recorder.key.up"},
    {"Down", "shortcut-recorder.key.down"},
    {"Esc", "shortcut-recorder.key.escape"},
    {"Print", "shortcut-recorder.key.print"},
    {"Pause", "shortcut-recorder.key.pause"},
};

QString keyName(const QString& key) {
    for (const auto& [portable, textKey] : kNamedKeys)
        if (key.compare(QLatin1String(portable), Qt::CaseInsensitive) == 0)
            return localized(textKey);
    return key.toUpper();
}

} // namespace

ShortcutRecorder::ShortcutRecorder(QWidget* parent) : QWidget(parent) {
    // Reached with Tab as well as a click; Space or Return then records.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void ShortcutRecorder::setObjectValue(const std::optional<Shortcut>& shortcut) {
    value_ = shortcut;
    update();
}

QSize ShortcutRecorder::sizeHint() const {
    return {160, 24};
}

std::optional<Shortcut> ShortcutRecorder::shortcutFromKeyEvent(const QKeyEvent& event) {
    const int key = event.key();
    const quint32 code = event.nativeScanCode();
    if (isModifierKey(key) || code == 0 || code > 255)
        return std::nullopt;
    Shortcut shortcut;
    shortcut.keyCode = code;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::ShiftModifier)
        shortcut.modifierFlags |= Shortcut::kShift;
    if (modifiers & Qt::ControlModifier)
        shortcut.modifierFlags |= Shortcut::kControl;
    if (modifiers & Qt::AltModifier)
        shortcut.modifierFlags |= Shortcut::kOption;
    if (modifiers & Qt::MetaModifier)
        shortcut.modifierFlags |= Shortcut::kCommand;
    shortcut.charactersIgnoringModifiers = QKeySequence(key).toString(QKeySequence::PortableText);
    const QString text = event.text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint();
    shortcut.characters = printable ? text : shortcut.charactersIgnoringModifiers;
    return shortcut;
}

bool ShortcutRecorder::isAcceptableCombination(const Shortcut& shortcut, int qtKey) {
    if (shortcut.modifierFlags & (Shortcut::kControl | Shortcut::kOption | Shortcut::kCommand))
        return true;
    return qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35;
}

QString ShortcutRecorder::displayText(const Shortcut& shortcut) {
    // Keys named as the current language names them ("Strg" in German).
    QStringList parts;
    if (shortcut.modifierFlags & Shortcut::kControl)
        parts << localized("shortcut-recorder.key.control");
    if (shortcut.modifierFlags & Shortcut::kOption)
        parts << localized("shortcut-recorder.key.alt");
    if (shortcut.modifierFlags & Shortcut::kShift)
        parts << localized("shortcut-recorder.key.shift");
    if (shortcut.modifierFlags & Shortcut::kCommand)
        parts << localized("shortcut-recorder.key.super");
    const QString key =
        shortcut.charactersIgnoringModifiers.isEmpty() ? shortcut.characters : shortcut.charactersIgnoringModifiers;
    parts << (key.isEmpty() ? QStringLiteral("#%1").arg(shortcut.keyCode) : keyName(key));
    return parts.join(QLatin1Char('+'));
}

void ShortcutRecorder::beginRecording() {
    if (recording_)
        return;
    recording_ = true;
    setFocus(Qt::OtherFocusReason);
    // Every key comes here while recording, also one that another program or
    // one of our own global shortcuts has bound: otherwise such a combination
    // would go to its binding and could never be checked and refused.
    grabKeyboard();
    update();
    if (delegate_)
        delegate_->didBeginRecording(*this);
}

void ShortcutRecorder::endRecording() {
    if (!recording_)
        return;
    recording_ = false;
    releaseKeyboard();
    update();
    if (delegate_)
        delegate_->didEndRecording(*this);
}

void ShortcutRecorder::clear() {
    // A clear is a recording of its own, so the owner hears its end.
    beginRecording();
    value_.reset();
    endRecording();
}

QRect ShortcutRecorder::clearMarkRect() const {
    const int side = height() - 8;
    return {width() - side - 5, 4, side, side};
}

void ShortcutRecorder::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (value_ && !recording_ && clearMarkRect().contains(event->position().toPoint()))
        clear();
    else
        beginRecording();
    event->accept();
}

bool ShortcutRecorder::event(QEvent* event) {
    if (recording_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        // While recording every key is ours: not the window's shortcuts, not Tab's focus move.
        if (event->type() == QEvent::KeyPress)
            keyPressEvent(static_cast<QKeyEvent*>(event));
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
    const bool bare = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!recording_) {
        // The keyboard's click: the key that pushes a focused button.
        if (bare && !event->isAutoRepeat() &&
            (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            beginRecording();
            event->accept();
            return;
        }
        return QWidget::keyPressEvent(event);
    }
    if (bare && event->key() == Qt::Key_Escape) {
        endRecording();
        return;
    }
    if (bare && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        value_.reset();
        endRecording();
        return;
    }
    const std::optional<Shortcut> candidate = shortcutFromKeyEvent(*event);
    if (!candidate || event->isAutoRepeat())
        return;
    if (!isAcceptableCombination(*candidate, event->key())) {
        QApplication::beep();
        return;
    }
    if (delegate_ && !delegate_->canRecordShortcut(*this, *candidate))
        return;
    value_ = candidate;
    endRecording();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    endRecording();
}

void ShortcutRecorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(recording_ ? QPen(colors.color(QPalette::Highlight), 1.5) : QPen(colors.color(QPalette::Mid)));
    painter.setBrush(colors.color(QPalette::Base));
    painter.drawRoundedRect(frame, height() / 2.0, height() / 2.0);

    QString text;
    QColor textColor = colors.color(QPalette::Text);
    if (recording_) {
        text = localized("shortcut-recorder.type-shortcut");
        textColor = colors.color(QPalette::Highlight);
    } else if (value_) {
        text = displayText(*value_);
    } else {
        text = localized("shortcut-recorder.record-shortcut");
        textColor.setAlphaF(0.5f);
    }
    painter.setPen(textColor);
    const bool showsClearMark = value_ && !recording_;
    painter.drawText(rect().adjusted(8, 0, showsClearMark ? -(clearMarkRect().width() + 8) : -8, 0), Qt::AlignCenter,
                     text);

    if (showsClearMark) {
        const QRectF mark = clearMarkRect();
        QColor markColor = colors.color(QPalette::Text);
        markColor.setAlphaF(0.35f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(markColor);
        painter.drawEllipse(mark);
        painter.setPen(QPen(colors.color(QPalette::Base), 1.5));
        const QRectF cross =
            mark.adjusted(mark.width() * 0.3, mark.height() * 0.3, -mark.width() * 0.3, -mark.height() * 0.3);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
}

} // namespace zv
