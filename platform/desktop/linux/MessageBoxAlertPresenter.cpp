#include "platform/desktop/linux/MessageBoxAlertPresenter.h"

#include "platform/desktop/SchemePalette.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

namespace zv {

int MessageBoxAlertPresenter::runModal(const Alert& alert) {
    QMessageBox box;
    // An alert is a window of its own: it takes the scheme itself, and a
    // change of scheme while it waits for the user reaches it too.
    followScheme(&box);
    switch (alert.style) {
    case AlertStyle::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case AlertStyle::informational:
        box.setIcon(QMessageBox::Information);
        break;
    case AlertStyle::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    // Alert texts can carry outside text (error descriptions, device names): never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.messageText);
    // The informative label guesses its format; hand it the text already
    // escaped, with ordinary white space: preserved white space keeps a long
    // text on one line, wider than the box.
    box.setInformativeText(alert.informativeText.isEmpty()
                               ? QString()
                               : Qt::convertFromPlainText(alert.informativeText, Qt::WhiteSpaceNormal));
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    QList<QPushButton*> buttons;
    for (const QString& title : titles)
        buttons << box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box.setDefaultButton(buttons.first());
    box.exec();
    // Closing the box without a button counts as the last button (the cancel).
    const qsizetype index = buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return kFirstButtonReturn + static_cast<int>(index < 0 ? titles.size() - 1 : index);
}

} // namespace zv
