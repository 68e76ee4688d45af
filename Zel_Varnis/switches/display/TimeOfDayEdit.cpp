#include "Zel_Varnis/switches/display/TimeOfDayEdit.h"

#include <QEvent>
#include <QLineEdit>

namespace zv {

TimeOfDayEdit::TimeOfDayEdit(QWidget* parent) : QTimeEdit(parent) {
    // The clicks land on the text field inside.
    lineEdit()->installEventFilter(this);
}

bool TimeOfDayEdit::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = QTimeEdit::eventFilter(watched, event);
    // After the release, so that a drag that selected text keeps its selection.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease && !lineEdit()->hasSelectedText() &&
        currentSection() != NoSection)
        setSelectedSection(currentSection());
    return handled;
}

} // namespace zv
