#pragma once

#include <QString>
#include <QStringList>

namespace zv {

// A modal alert as the product describes it: message, informative text, style
// and buttons, the first button being the default one.
struct ModalAlert {
    enum class Style { warning, informational, critical };
    QString messageText;
    QString informativeText;
    Style style = Style::warning;
    QStringList buttons;
};

// The answer of runModal(): the first button is 1000, the second 1001, ...
constexpr int kAlertFirstButtonReturn = 1000;
constexpr int kAlertSecondButtonReturn = 1001;

// Shows modal alerts. Tests replace it with one that records what it was
// asked and answers a chosen button.
class ModalAlertPresenter {
public:
    virtual ~ModalAlertPresenter() = default;
    virtual int runModal(const ModalAlert& alert) = 0;
};

// The real presenter: a QMessageBox. Texts are shown as plain text, since
// they may carry error descriptions and names from outside.
class QtModalAlertPresenter final : public ModalAlertPresenter {
public:
    int runModal(const ModalAlert& alert) override;
};

} // namespace zv
