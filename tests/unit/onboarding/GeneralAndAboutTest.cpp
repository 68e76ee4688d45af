/*
 * Tests the general preferences pane and the about pane against a test environment with fake login
 * items, alerts and workspace. The fixture builds each general pane with action callbacks. They
 * count icon updates, update checks and quits, and record the update-check and bring-to-front
 * steps in call order. They also hand back whatever keyboard modifiers the test has set. The
 * general tests cover the language menu built from a temporary folder of tables, the stored tray
 * icon, the beta question shown only with Alt, a refused login item, pixel contrast in both
 * appearances and the feedback mail link. The about tests cover the switch-count sentence per
 * language, the pages each segment opens, and wheel scrolling passed from the container to its
 * scroll area.
 */
#include "Zel_Varnis/core/AutoStartHelper.h"
#include "Zel_Varnis/core/FeedbackMail.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/preferences/AboutViewController.h"
#include "Zel_Varnis/preferences/GeneralViewController.h"
#include "platform/services/Localization.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeLoginItems.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace zv {
namespace {

class GeneralPaneTest : public ::testing::Test {
protected:
    // Each call builds a fresh controller on the fixture's shared fakes, so counters and steps
    // keep adding up across every pane made in one test. The callbacks capture this, so a pane
    // must not outlive the fixture.
    std::unique_ptr<GeneralViewController> makePane() {
        GeneralViewController::Actions actions;
        actions.updateMenuBarIcon = [this] { ++iconUpdates; };
        actions.checkForUpdates = [this] {
            ++updateChecks;
            steps << QStringLiteral("check");
        };
        actions.activateApplication = [this] { steps << QStringLiteral("front"); };
        actions.quit = [this] { ++quits; };
        // The modifiers are read when the pane asks, not when the pane is built, so a test can
        // change them between clicks on the same pane.
        actions.keyboardModifiers = [this] { return modifiers; };
        return std::make_unique<GeneralViewController>(
            GeneralViewController::Facilities{env.env(), autoStart, alerts, workspace}, actions);
    }

    test::TestEnvironment env;
    test::FakeAlertPresenter alerts;
    test::FakeWorkspace workspace;
    test::FakeLoginItems loginItems;
    // The helper is given env, loginItems and alerts, which are declared above it and so are
    // constructed first. Moving this member above them would hand it unconstructed objects.
    AutoStartHelper autoStart{{env.defaults(), loginItems, alerts, QStringLiteral("studio.mornvale.ZelVarnis")}};
    int iconUpdates = 0, updateChecks = 0, quits = 0;
    QStringList steps;
    // Default-constructed flags are empty, so a test that never sets modifiers behaves as if no
    // key is held.
    Qt::KeyboardModifiers modifiers;
};

// The menu keeps the localisation's order: English, the complete table, first.
TEST_F(GeneralPaneTest, LanguagesAreListedInTheLocalisationsOrderWithoutBaseAndSelectedByCode) {
    QTemporaryDir locales;
    // Base is written as well, so the test can check that it never reaches the menu.
    for (const char* code : {"en", "Base", "de", "zz", "qq"}) {
        QDir(locales.path()).mkpath(code);
        QFile table(locales.path() + "/" + code + "/t.json");
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        // Each table maps the launch label's key to "start-" plus the folder's code, so the label
        // shows which table is in use. For example, "de" writes {"strings": {"start:":
        // "start-de"}}.
        table.write(R"({"strings": {"start:": "start-)" + QByteArray(code) + R"("}})");
    }
    Localization localization(locales.path(), env.defaults(), env.notifications());
    // The pane reads its localisation from the environment, so the pointer must be set before
    // makePane. The pane is declared later and is destroyed before this stack object.
    env.env().localization = &localization;
    localization.setCurrentLanguage("en");

    auto pane = makePane();
    QStringList codes;
    for (int i = 0; i < pane->languagePopUpButton->count(); ++i)
        codes << pane->languagePopUpButton->itemData(i).toString();
    EXPECT_EQ(codes, localization.availableLanguages());
    // English leads, Base is absent, and qq comes before zz although zz was written first.
    EXPECT_EQ(codes, (QStringList{"en", "de", "qq", "zz"}));
    // The item shows the language's own name rather than its code.
    EXPECT_EQ(pane->languagePopUpButton->itemText(1), "Deutsch");
    EXPECT_EQ(pane->languagePopUpButton->currentData().toString(), "en");
    EXPECT_EQ(pane->launchTextField->text(), "start-en");

    // Two languages without a display name stay two choices.
    pane->languagePopUpButton->setCurrentIndex(3);
    // The test sets the index and then calls the handler itself. Index 3 is zz in the order
    // checked above.
    pane->onChangeLanguage();
    EXPECT_EQ(localization.currentLanguage(), "zz");
    EXPECT_EQ(pane->launchTextField->text(), "start-zz") << "the pane was not relabelled";
    pane->languagePopUpButton->setCurrentIndex(1);
    pane->onChangeLanguage();
    EXPECT_EQ(pane->launchTextField->text(), "start-de");
    // Item texts come from each language, not from the current table, so switching to German
    // leaves them as they were.
    EXPECT_EQ(pane->languagePopUpButton->itemText(1), "Deutsch") << "language names are not relabelled";
}

TEST_F(GeneralPaneTest, TheStartAtLoginBoxStandsOutOfTheDarkWindow) {
    // The box's frame against the window around it, as the window draws the pane.
    const auto contrast = [](GeneralViewController& pane) {
        pane.setPalette(panelPalette());
        // Activating the layout gives the box its geometry before the indicator rectangle is
        // measured.
        pane.layout()->activate();
        QCheckBox* box = pane.startAtLoginButton;
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()
                                    ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                    .translated(box->mapTo(&pane, QPoint()));
        const QImage image = pane.grab().toImage();
        const int window = pane.palette().color(QPalette::Window).lightness();
        int most = 0;
        // Only the indicator's two top rows and two bottom rows are scanned, where its frame meets
        // the window. The result is the largest lightness gap there, from 0 to 255.
        for (int x = indicator.left(); x <= indicator.right(); ++x)
            for (const int y : {indicator.top(), indicator.top() + 1, indicator.bottom() - 1, indicator.bottom()})
                most = std::max(most, std::abs(image.pixelColor(x, y).lightness() - window));
        return most;
    };
    // The appearance is set before the pane is made, and each later appearance gets a newly made
    // pane.
    env.preferences().globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
    auto pane = makePane();
    pane->resize(GeneralViewController::kWidth, GeneralViewController::kHeight);
    // Each state must differ from the window by more than 50 lightness steps.
    EXPECT_GT(contrast(*pane), 50) << "the unchecked box is lost on the dark window";
    pane->startAtLoginButton->setChecked(true);
    EXPECT_GT(contrast(*pane), 50) << "the checked box is lost on the dark window";

    env.preferences().globalDomain()->removeValue(QStringLiteral("AppleInterfaceStyle"));
    auto light = makePane();
    light->resize(GeneralViewController::kWidth, GeneralViewController::kHeight);
    EXPECT_GT(contrast(*light), 50) << "the box is lost on the light window";
}

TEST_F(GeneralPaneTest, MenuBarIconSelectionAndChoice) {
    // The empty string leaves the key unset, so both an absent name and an unknown name must fall
    // back to the first icon.
    for (const char* stored : {"", "noSuchIcon"}) {
        if (*stored)
            env.defaults().set("menuBarIconName", QString(stored));
        EXPECT_EQ(makePane()->menuBarIconButton->currentIndex(), 0) << stored;
    }
    env.defaults().set("menuBarIconName", QStringLiteral("menuBarIcon5"));
    auto pane = makePane();
    // Stored names count from 1 and indices from 0, so menuBarIcon5 selects index 4, and index 3
    // stores menuBarIcon4 below.
    EXPECT_EQ(pane->menuBarIconButton->currentIndex(), 4);
    pane->menuBarIconButton->setCurrentIndex(3);
    pane->onMenuBarIconChanged();
    EXPECT_EQ(env.defaults().stringForKey("menuBarIconName"), "menuBarIcon4");
    // The stored change also fires the updateMenuBarIcon callback exactly once.
    EXPECT_EQ(iconUpdates, 1);
}

TEST_F(GeneralPaneTest, TheTrayIconChoicesShowOnLightAndDarkWindows) {
    // The icons' drawn pixels against the window, per appearance.
    const auto contrast = [](GeneralViewController& pane) {
        pane.setPalette(panelPalette());
        const int window = pane.palette().color(QPalette::Window).lightness();
        int least = 255;
        // For each icon, only pixels with alpha above 200 count, and its best lightness gap is
        // kept. least is the smallest of those, so every single icon must clear 100. For example,
        // black strokes on a white window give 255.
        for (int i = 0; i < pane.menuBarIconButton->count(); ++i) {
            const QImage image = pane.menuBarIconButton->itemIcon(i).pixmap(QSize(22, 22)).toImage();
            int most = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > 200)
                        most = std::max(most, std::abs(image.pixelColor(x, y).lightness() - window));
            least = std::min(least, most);
        }
        return least;
    };
    auto light = makePane();
    EXPECT_GT(contrast(*light), 100) << "an icon is lost on the light window";
    env.preferences().globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
    auto dark = makePane();
    EXPECT_GT(contrast(*dark), 100) << "an icon is lost on the dark window";
}

// Every click checks for updates, and brings ZelVarnis to the front for the answer.
TEST_F(GeneralPaneTest, BetaQuestionOnlyWithAltAndAnUpdateCheckEveryTime) {
    // alerts is the number of questions expected. answer is what the fake returns, and the rows
    // show that 1000 flips the stored flag while 1001 leaves it.
    const struct {
        bool alt, flag;
        int answer;
        int alerts;
        const char* message;
        bool flagAfter;
    } cases[] = {
        {false, false, 1000, 0, "", false},
        {false, true, 1000, 0, "", true},
        {true, false, 1000, 1, "Would you like to check for beta updates?", true},
        {true, false, 1001, 1, "Would you like to check for beta updates?", false},
        {true, true, 1000, 1, "Would you like to turn off beta updates?", false},
        {true, true, 1001, 1, "Would you like to turn off beta updates?", true},
    };
    auto pane = makePane();
    for (const auto& c : cases) {
        env.defaults().set("enable-beta-updates", c.flag);
        // The fake is cleared each round, so shown holds only this click's alert.
        alerts.shown.clear();
        alerts.answer = c.answer;
        modifiers = c.alt ? Qt::AltModifier : Qt::NoModifier;
        const int checksBefore = updateChecks;
        steps.clear();
        pane->onCheckForUpdates();
        // Whatever the modifiers and the answer, the check runs before the application is brought
        // to the front.
        EXPECT_EQ(steps, (QStringList{"check", "front"})) << c.alt << c.flag << c.answer;
        ASSERT_EQ(int(alerts.shown.size()), c.alerts) << c.alt << c.flag << c.answer;
        if (c.alerts) {
            EXPECT_EQ(alerts.shown[0].messageText, c.message);
            EXPECT_EQ(alerts.shown[0].buttons, (QStringList{"OK", "Cancel"}));
        }
        EXPECT_EQ(env.defaults().boolForKey("enable-beta-updates"), c.flagAfter) << c.alt << c.flag << c.answer;
        // Exactly one update check per click, whether or not a question was asked.
        EXPECT_EQ(updateChecks, checksBefore + 1);
    }
}

TEST_F(GeneralPaneTest, ARefusedLoginItemPutsTheBoxBackAfterTheAlert) {
    auto pane = makePane();
    EXPECT_FALSE(pane->startAtLoginButton->isChecked());
    // Building the pane already sends one request, matching the stored state (off).
    EXPECT_EQ(loginItems.requests, QList<bool>{false}) << "showing the pane syncs the login item";
    loginItems.accept = false;
    pane->startAtLoginButton->click();
    EXPECT_EQ(alerts.shown.size(), 1u);
    // A refusal raises one alert and puts the box back to unchecked.
    EXPECT_FALSE(pane->startAtLoginButton->isChecked());
    loginItems.accept = true;
    pane->startAtLoginButton->click();
    EXPECT_TRUE(pane->startAtLoginButton->isChecked());
    // The stored flag is set only once the login item accepted.
    EXPECT_TRUE(env.defaults().boolForKey("enableAutoStart"));
}

TEST_F(GeneralPaneTest, FeedbackMailDecodesToItsFieldsWhateverTheTextHolds) {
    const QUrl url =
        FeedbackMail::address(env.env(), QStringLiteral("a&b=c?d+e"), QStringLiteral("x&cc=evil@example.com"));
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "feedback@mornvale.studio");
    const QUrlQuery query(url);
    // Only cc, subject and body may appear.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 3) << "text added or split a field";
    // The body's text must not override the fixed cc field.
    EXPECT_EQ(query.queryItemValue("cc", QUrl::FullyDecoded), "support@mornvale.studio");
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "ZelVarnis Feedback: a&b=c?d+e");
    const QString body = query.queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_TRUE(body.startsWith("x&cc=evil@example.com\n\n\n\nZel Varnis (Official): 1.29 (383)\nSystem: "))
        << body.toStdString();
    EXPECT_TRUE(body.contains("\nDevice: "));
    // The Device line must carry a value.
    EXPECT_FALSE(body.endsWith("Device: "));

    // What the machine really runs and is stands beside the simulated system and model.
    struct Real {
        QString system, product;
        QString ending;
    } reals[] = {
        {"Debian GNU/Linux 12 (bookworm)", "Standard PC (Q35 + ICH9, 2009)",
         "\nSystem: Version 13.0.0 (Debian GNU/Linux 12 (bookworm))\nDevice: LinuxPC1,1 (Standard PC (Q35 + ICH9, 2009))"},
        {"", "", "\nSystem: Version 13.0.0\nDevice: LinuxPC1,1"},
        {"Fedora Linux 40", "LinuxPC1,1", "\nSystem: Version 13.0.0 (Fedora Linux 40)\nDevice: LinuxPC1,1"},
    };
    // Version and model stay fixed. Each row varies only the system name and the hardware product.
    env.system().setOSVersion({13, 0, 0});
    env.system().setMachineModel(QStringLiteral("LinuxPC1,1"));
    // An empty name or product adds no bracket. A product equal to the model, as in the third row,
    // is not repeated.
    for (const Real& r : reals) {
        env.system().setOperatingSystemName(r.system);
        env.system().setHardwareProduct(r.product);
        const QString mail = QUrlQuery(FeedbackMail::address(env.env(), std::nullopt, std::nullopt))
                                 .queryItemValue("body", QUrl::FullyDecoded);
        EXPECT_TRUE(mail.endsWith(r.ending)) << mail.toStdString();
    }

    const QByteArray plain = FeedbackMail::address(env.env(), std::nullopt, std::nullopt).toEncoded();
    // In the encoded form, spaces appear as %20 and newlines as %0A. Without a subject text, the
    // subject is just the fixed prefix.
    EXPECT_TRUE(plain.contains("&subject=ZelVarnis%20Feedback&body=%0A%0A%0A%0AZel%20Varnis")) << plain.toStdString();

    auto pane = makePane();
    pane->sendFeedbackButton->click();
    // The button opens exactly one URL through the workspace fake.
    ASSERT_EQ(workspace.openedURLs.size(), 1);
    EXPECT_EQ(workspace.openedURLs[0].scheme(), "mailto");
}

class AboutPaneTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    test::FakeWorkspace workspace;
};

TEST_F(AboutPaneTest, UsageLineFollowsSwitchCountInEachLanguage) {
    // An absent count gives the "not yet" sentence, 1 the singular, and 2 and 5 the plural, in
    // both languages.
    const struct {
        const char* language;
        std::optional<qint64> count;
        const char* text;
    } cases[] = {
        {"en", std::nullopt, "You haven't flipped a switch yet."},
        {"en", 1, "You have flipped a switch 1 time."},
        {"en", 2, "You have flipped switches 2 times."},
        {"en", 5, "You have flipped switches 5 times."},
        {"de", std::nullopt, "Du hast noch keinen Schalter umgelegt."},
        {"de", 1, "Du hast 1 Mal einen Schalter umgelegt."},
        {"de", 2, "Du hast 2 Mal Schalter umgelegt."},
        {"de", 5, "Du hast 5 Mal Schalter umgelegt."},
    };
    for (const auto& c : cases) {
        env.localization().setCurrentLanguage(c.language);
        // Removing the key keeps the previous row's count from leaking into the no-count case.
        if (c.count)
            env.defaults().set("switchCount", *c.count);
        else
            env.defaults().remove("switchCount");
        // The view is built after language and count are set, so it reads both at construction.
        AboutContentView content(env.env());
        EXPECT_EQ(content.switchCountTextField->text(), c.text) << c.language;
    }
}

TEST_F(AboutPaneTest, SegmentsOpenTheirPagesAndTheContainerPassesScrollingOn) {
    AboutViewController pane(env.env(), workspace);
    // Segment 1 opens the terms and segment 0 the privacy page. The expected list follows click
    // order.
    pane.privacyPolicyControl->performClick(1);
    pane.privacyPolicyControl->performClick(0);
    pane.openWebsiteControl->performClick(0);
    EXPECT_EQ(workspace.openedURLs,
              (QList<QUrl>{QUrl("https://mornvale.studio/terms"), QUrl("https://mornvale.studio/privacy"),
                           QUrl("https://mornvale.studio/zelvarnis")}));
    EXPECT_EQ(pane.privacyPolicyControl->labelForSegment(1), "Terms of Use");
    EXPECT_EQ(pane.aboutContentView->thanksStackView->count(), 5);
    EXPECT_EQ(pane.aboutContentView->followUsStackview->count(), 3);

    // At 150 pixels high the content overflows, so the bar gets a positive maximum.
    pane.resize(400, 150);
    pane.show();
    QScrollBar* bar = pane.scrollView->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the content should need scrolling at this height";
    EXPECT_EQ(bar->value(), 0);
    // A delta of -120 is one notch downward. It is sent to the container rather than the scroll
    // area, so the bar moves only if the container passes it on.
    QWheelEvent wheel(QPointF(5, 5), pane.containerView->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane.containerView, &wheel);
    EXPECT_GT(bar->value(), 0) << "scrolling over the container did not reach the scroll area";
}

} // namespace
} // namespace zv
