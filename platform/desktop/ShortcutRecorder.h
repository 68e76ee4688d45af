#pragma once

#include "platform/desktop/Shortcut.h"

#include <QWidget>
#include <optional>

namespace zv {

class ShortcutRecorderDelegate;

// A field that records one global shortcut. A click, or Space or Return while
// it has the focus (Tab reaches it), starts recording; the next key pressed
// with Control, Alt or Super (or a function key alone) becomes the candidate,
// which the delegate may refuse. Escape cancels, Backspace, Delete or the
// clear mark clears, and moving the focus away ends the recording.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutRecorder(QWidget* parent = nullptr);

    void setDelegate(ShortcutRecorderDelegate* delegate) { delegate_ = delegate; }
    std::optional<Shortcut> objectValue() const { return value_; }
    void setObjectValue(const std::optional<Shortcut>& shortcut);
    bool isRecording() const { return recording_; }

    // Starts and ends a recording as a click and the focus leaving do.
    void beginRecording();
    void endRecording();

    // The shortcut in the form shown, its keys named in the current language:
    // "Ctrl+Alt+K", "Strg+Alt+K".
    static QString displayText(const Shortcut& shortcut);
    // A bare key grabbed for the whole desktop would be lost for typing:
    // only function keys may go without Control, Alt or Super.
    static bool isAcceptableCombination(const Shortcut& shortcut, int qtKey);
    // The shortcut a key press makes, from its X11 key code; nothing for a
    // press of a modifier alone or one without a key code.
    static std::optional<Shortcut> shortcutFromKeyEvent(const QKeyEvent& event);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect clearMarkRect() const;
    void clear();

    ShortcutRecorderDelegate* delegate_ = nullptr;
    std::optional<Shortcut> value_;
    bool recording_ = false;
};

} // namespace zv
