#include "platform/desktop/ModalAlert.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace zv {

int QtModalAlertPresenter::runModal(const ModalAlert& alert) {
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    switch (alert.style) {
    case ModalAlert::Style::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case ModalAlert::Style::informational:
        box.setIcon(QMessageBox::Information);
        break;
    case ModalAlert::Style::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    QList<QAbstractButton*> buttons;
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (const QString& title : titles)
        buttons << box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    const auto index = buttons.indexOf(box.clickedButton());
    return kAlertFirstButtonReturn + static_cast<int>(index < 0 ? 0 : index);
}

} // namespace zv
