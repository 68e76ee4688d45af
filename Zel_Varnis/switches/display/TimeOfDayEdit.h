#pragma once

#include <QTimeEdit>

namespace zv {

// A time field where a click selects the hour or minute under the pointer, so
// that digits typed next replace it: a click alone leaves a bare cursor in a
// field that is already full, and every digit typed there is refused.
class TimeOfDayEdit final : public QTimeEdit {
    Q_OBJECT
public:
    explicit TimeOfDayEdit(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zv
