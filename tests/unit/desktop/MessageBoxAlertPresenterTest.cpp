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

TEST(MessageBoxAlertPresenter, ALongReasonWrapsInsteadOfRunningOffTheBox) {
    int lines = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (auto* label : box->findChildren<QLabel*>())
            if (label->text().contains("reason"))
                lines = label->height() / label->fontMetrics().lineSpacing();
        box->buttons().at(0)->click();
    });
    MessageBoxAlertPresenter presenter;
    presenter.runModal({"Title", QString("reason ").repeated(100), AlertStyle::critical, {"OK"}});
    EXPECT_GE(lines, 3) << "the whole reason shows, over several lines";
}
