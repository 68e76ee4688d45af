#include "platform/desktop/linux/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zv;

TEST(MessageBoxAlertPresenter, ShowsOutsideTextLiterallyAndAnswersTheClickedButton) {
    QStringList shownTexts;
    bool sawMarkup = false;
    // Once the box runs its own loop: read what it shows, then press the second button.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (auto* label : box->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            QTextDocument rendered;
            if (label->textFormat() == Qt::PlainText)
                rendered.setPlainText(label->text());
            else
                rendered.setHtml(label->text());
            shownTexts << rendered.toPlainText();
            sawMarkup = sawMarkup || rendered.toPlainText().contains("<b>");
        }
        box->buttons().at(1)->click();
    });
    MessageBoxAlertPresenter presenter;
    const int answer = presenter.runModal(
        {"<i>Disk</i>", "Device <b>name</b>\n\nUnknown Error", AlertStyle::critical, {"OK", "Cancel"}});
    EXPECT_EQ(answer, AlertPresenter::kFirstButtonReturn + 1);
    EXPECT_TRUE(shownTexts.contains("<i>Disk</i>"));
    EXPECT_TRUE(sawMarkup) << "the informative text must show its angle brackets, not bold text";
}

// A long text (with a path that cannot be broken) wraps inside the box instead
// of running off its edge.
TEST(MessageBoxAlertPresenter, ALongTextWrapsInsideTheBox) {
    const QString text = QStringLiteral("The file that keeps your switches, their order and their shortcuts was damaged. "
                                        "It was kept as /home/someone/.local/share/zelvarnis/ZelVarnis.sqlite.corrupt "
                                        "and the rest was set back to the defaults. ")
                             .repeated(3);
    QStringList outside;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (auto* label : box->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            if (label->geometry().right() >= box->width() || label->minimumSizeHint().width() > label->width())
                outside << label->text();
        }
        box->buttons().at(0)->click();
    });
    MessageBoxAlertPresenter().runModal({"Switch Settings Were Reset", text, AlertStyle::warning, {"OK"}});
    EXPECT_TRUE(outside.isEmpty()) << outside.join(' ').toStdString();
}
