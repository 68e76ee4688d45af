#include "platform/desktop/linux/MessageBoxAlertPresenter.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

using namespace zv;

namespace {

// Alerts take the colour scheme of the environment's appearance.
struct MessageBoxAlertPresenterTest : ::testing::Test {
    test::TestEnvironment env;

    // The grey most of the box's pixels have: its background.
    static int backgroundGrey(QWidget* box) {
        const QImage image = box->grab().toImage();
        std::map<int, int> counts;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                ++counts[qGray(image.pixel(x, y))];
        return std::max_element(counts.begin(), counts.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    }
};

} // namespace

TEST_F(MessageBoxAlertPresenterTest, ShowsOutsideTextLiterallyAndAnswersTheClickedButton) {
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
TEST_F(MessageBoxAlertPresenterTest, ALongTextWrapsInsideTheBox) {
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

// In the dark scheme an alert is dark, its text light; a change to the light
// scheme while the alert waits for the user reaches it at once.
TEST_F(MessageBoxAlertPresenterTest, AnAlertFollowsTheSchemeAlsoWhileItIsOpen) {
    env.setDarkAppearance(true);
    int dark = -1, light = -1, darkText = -1;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        dark = backgroundGrey(box);
        darkText = box->palette().color(QPalette::WindowText).lightness();
        env.setDarkAppearance(false);
        (void)QTest::qWaitFor([&] { return backgroundGrey(box) > 160; }, 5000);
        light = backgroundGrey(box);
        box->buttons().at(0)->click();
    });
    MessageBoxAlertPresenter().runModal({"The screen could not be locked",
                                         "Nothing on this desktop can lock the screen.",
                                         AlertStyle::critical,
                                         {"OK"}});
    EXPECT_LT(dark, 90) << "the alert is drawn dark in the dark scheme";
    EXPECT_GT(darkText, 180) << "its text is light";
    EXPECT_GT(light, 160) << "the alert turned light with the scheme";
}
