#pragma once

#include <QString>
#include <QStringList>

namespace zv {

enum class AlertStyle { warning, informational, critical };

struct Alert {
    QString messageText;
    QString informativeText;
    AlertStyle style = AlertStyle::warning;
    QStringList buttons; // in the order they were added; the first is the default
};

// Shows alerts modally. Main thread only.
class AlertPresenter {
public:
    // The answer for the first button; the second is one more, and so on.
    static constexpr int kFirstButtonReturn = 1000;

    virtual ~AlertPresenter() = default;
    // Returns when the user has answered.
    virtual int runModal(const Alert& alert) = 0;
};

} // namespace zv
