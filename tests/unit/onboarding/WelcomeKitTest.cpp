/*
 * Tests the welcome kit: page navigation and its controls, the page texts per language, colours
 * after a live appearance change, close notices to the delegate, the page-indicator dots, the
 * arrow buttons, bundle lookup, the page size, and the stop when the kit's bundle is missing. A
 * recording delegate is installed as the kit's static delegate before each fixture test and
 * cleared after. It logs every page identifier the controller asks for and counts close notices.
 * Windows come from the kit's factory, and each test drives the window's content controller
 * through its handlers.
 */
#include "Zel_Varnis/panel/FlatButton/FlatButton.h"
#include "Zel_Varnis/preferences/WelcomeKit/ArrowButton.h"
#include "Zel_Varnis/preferences/WelcomeKit/NSPageControl.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomeKit.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomePageController.h"
#include "Zel_Varnis/core/WelcomePageControllerDelegate.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomeWindowController.h"
#include "Zel_Varnis/preferences/WelcomePages.h"
#include "platform/foundation/Bundle.h"
#include "platform/services/ModuleResources.h"
#include "tests/support/Legibility.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace zv {
namespace {

class RecordingDelegate final : public WelcomePageControllerDelegate {
public:
    // Each request is logged before the page is built, so the log shows which pages were created
    // and when.
    QWidget* viewControllerForIdentifier(WelcomePageController&, const QString& identifier) override {
        requested << identifier;
        return makeWelcomePage(identifier);
    }
    QStringList pageIdentifiers() override { return welcomePageIdentifiers(); }
    void welcomeWindowWillClose(WelcomePageController&) override { ++closes; }

    QStringList requested;
    int closes = 0;
};

class WelcomeKitTest : public ::testing::Test {
protected:
    void SetUp() override { WelcomeKit::delegate = &delegate; }
    // The pointer is cleared so that nothing after the test reaches this fixture's delegate once
    // it is destroyed.
    void TearDown() override { WelcomeKit::delegate = nullptr; }

    struct Controls {
        bool back, next, start;
        int dot;
    };
    static Controls controls(const WelcomePageController& c) {
        // Visibility is checked relative to the controller, so it holds whether or not the window
        // is shown.
        return {c.backButton->isVisibleTo(&c), c.nextButton->isVisibleTo(&c), c.startButton->isVisibleTo(&c),
                c.pageControl->currentPage()};
    }
    // On page 0 there is no back button. On the last page, index 6, start replaces next, and the
    // dot and selected index follow the page.
    static void expectControlsFor(const WelcomePageController& c, int page) {
        const Controls seen = controls(c);
        EXPECT_EQ(seen.back, page != 0) << "page " << page;
        EXPECT_EQ(seen.next, page != 6) << "page " << page;
        EXPECT_EQ(seen.start, page == 6) << "page " << page;
        EXPECT_EQ(seen.dot, page) << "page " << page;
        EXPECT_EQ(c.selectedIndex(), page);
    }

    test::TestEnvironment env;
    RecordingDelegate delegate;
};

TEST_F(WelcomeKitTest, ControlsFollowThePageByNextBackAndDirectJump) {
    std::unique_ptr<WelcomeWindowController> window(WelcomeKit::makeWindowController());
    ASSERT_TRUE(window);
    WelcomePageController& c = *window->contentViewController();
    ASSERT_EQ(c.pages.size(), 7);
    // Only the first page is built when the window is made, and later pages are requested as
    // navigation reaches them.
    EXPECT_EQ(delegate.requested, QStringList{"FirstPage"});
    expectControlsFor(c, 0);

    c.onBack(); // nothing before the first page
    expectControlsFor(c, 0);
    for (int page = 1; page <= 6; ++page) {
        c.onNext();
        expectControlsFor(c, page);
    }
    c.onNext(); // nothing after the last page
    expectControlsFor(c, 6);
    // Stepping forward ends with the last page's request.
    EXPECT_EQ(delegate.requested.last(), "IconsetPage");
    for (int page = 5; page >= 0; --page) {
        c.onBack();
        expectControlsFor(c, page);
    }

    // DarkModePage is at index 3.
    c.navigateForward("DarkModePage");
    expectControlsFor(c, 3);
    // A transition to something that is not a page changes nothing.
    c.didTransitionToObject(QStringLiteral("NoSuchPage"));
    // A non-string object is ignored as well.
    c.didTransitionToObject(42);
    expectControlsFor(c, 3);
}

// Each of the seven pages, in order, shows the texts of its own keys; the
// sixth keeps its fixed title.
// Every page's title and description come from the current language's table,
// the headphones page's title too.
TEST_F(WelcomeKitTest, EachPageShowsItsOwnTextsInEveryLanguage) {
    const struct {
        const char* identifier;
        const char* titleKey;
        const char* descriptionKey;
    } pages[] = {
        {"FirstPage", "welcome-to-zel-varnis.title", "welcome-to-zel-varnis.description"},
        {"HideDesktopPage", "welcome-hide-desktop.title", "welcome-hide-desktop.description"},
        {"KeepAwakePage", "welcome-keep-awake.title", "welcome-keep-awake.description"},
        {"DarkModePage", "welcome-dark-mode.title", "welcome-dark-mode.description"},
        {"ScreenSaverPage", "welcome-screen-saver.title", "welcome-screen-saver.description"},
        {"AirPodsPage", "welcome-airpods.title", "welcome-airpods.description"},
        {"IconsetPage", "last-page.title", "last-page.description"},
    };
    ASSERT_EQ(welcomePageIdentifiers().size(), 7);
    QStringList english;
    for (const char* language : {"en", "de"}) {
        env.localization().setCurrentLanguage(language);
        QStringList seen;
        for (int i = 0; i < 7; ++i) {
            const auto& p = pages[i];
            SCOPED_TRACE(std::string(language) + " " + p.identifier);
            EXPECT_EQ(welcomePageIdentifiers().value(i), p.identifier) << "out of order";
            // Each page is built directly and must be a text page with a title and a description
            // field.
            std::unique_ptr<WelcomeBaseController> page(makeWelcomePage(p.identifier));
            auto* text = dynamic_cast<WelcomeTextPage*>(page.get());
            ASSERT_TRUE(text);
            const QString title = env.localization().localized(p.titleKey);
            const QString description = env.localization().localized(p.descriptionKey);
            EXPECT_NE(title, p.titleKey) << "no text for the title key";
            EXPECT_NE(description, p.descriptionKey) << "no text for the description key";
            EXPECT_EQ(text->titleTextField->text(), title);
            EXPECT_EQ(text->descriptionTextField->text(), description);
            seen << title << description;
        }
        // With seven pages of two texts each, 14 distinct strings show that no two pages share
        // one.
        seen.removeDuplicates();
        EXPECT_EQ(seen.size(), 14) << "two pages share a text";
        // The first pass (English) fills the list, and the German pass must share none of its
        // texts.
        if (english.isEmpty())
            english = seen;
        else
            for (const QString& text : seen)
                EXPECT_FALSE(english.contains(text)) << "left in English: " << qPrintable(text);
    }
    env.localization().setCurrentLanguage("en");
    // An unknown identifier yields no page.
    EXPECT_EQ(makeWelcomePage("NoSuchPage"), nullptr);
    std::unique_ptr<WelcomeBaseController> a(makeWelcomePage("KeepAwakePage"));
    std::unique_ptr<WelcomeBaseController> b(makeWelcomePage("KeepAwakePage"));
    // Each call builds a separate page object.
    EXPECT_NE(a.get(), b.get());
}

// The window open while the appearance changes under it, either way: page and
// bar take the kit's colours of the new appearance and the texts stay readable.
TEST_F(WelcomeKitTest, TheWindowFollowsALiveChangeEitherWay) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "light to dark" : "dark to light");
        env.setDarkAppearance(!dark);
        std::unique_ptr<WelcomeWindowController> window(WelcomeKit::makeWindowController());
        window->show();
        env.setDarkAppearance(dark);
        const QImage image = window->grab().toImage();
        WelcomePageController& c = *window->contentViewController();
        // A point 3 pixels inside the controller, mapped to window coordinates, must carry the
        // kit's background colour for the new appearance. The bottom bar is checked the same way.
        EXPECT_EQ(image.pixelColor(c.mapTo(window.get(), QPoint(3, 3))).rgb(),
                  WelcomeKit::color(QStringLiteral("WelcomeBackgroundColor"), dark)->rgb());
        EXPECT_EQ(image.pixelColor(c.bottomView->mapTo(window.get(), QPoint(3, 3))).rgb(),
                  WelcomeKit::color(QStringLiteral("WelcomeBottomViewColor"), dark)->rgb());
        const auto texts = test::shownTexts(window.get(), window.get(), image);
        EXPECT_GE(texts.size(), 2u);
        for (const auto& [text, contrast] : texts)
            EXPECT_GT(contrast, 80) << qPrintable(text);
    }
}

TEST_F(WelcomeKitTest, GetStartedAndTheCloseBoxEachTellTheDelegateOnce) {
    {
        std::unique_ptr<WelcomeWindowController> window(WelcomeKit::makeWindowController());
        window->show();
        // Six steps from page 0 reach page 6, where start is offered.
        for (int i = 0; i < 6; ++i)
            window->contentViewController()->onNext();
        window->contentViewController()->onStart();
        EXPECT_EQ(delegate.closes, 1);
        window->close();
        // Closing after start adds no second notice.
        EXPECT_EQ(delegate.closes, 1);
    }
    {
        std::unique_ptr<WelcomeWindowController> window(WelcomeKit::makeWindowController());
        window->show();
        window->close();
        // Closing from the close box, on the first page, sends the notice as well.
        EXPECT_EQ(delegate.closes, 2);
    }
}

TEST_F(WelcomeKitTest, CurrentPageIsClamped) {
    NSPageControl control;
    control.setNumberOfPages(7);
    const struct {
        int set, stored;
    } cases[] = {{9, 6}, {-2, 0}, {0, 0}, {1, 1}, {6, 6}, {7, 6}};
    for (const auto& c : cases) {
        control.setCurrentPage(c.set);
        EXPECT_EQ(control.currentPage(), c.stored) << c.set;
    }
    NSPageControl empty;
    empty.setCurrentPage(3);
    // With no pages the index stays 0 and no dots exist.
    EXPECT_EQ(empty.currentPage(), 0);
    EXPECT_TRUE(empty.dotLayers().empty());
}

TEST_F(WelcomeKitTest, DotsAreDrawnAtTheirComputedCentres) {
    NSPageControl control;
    control.resize(200, 40);
    control.setNumberOfPages(7);
    control.setCurrentPage(2);
    // Seven dots 8 pixels wide, spaced 20 apart, need 6 × 20 + 8 = 128 by 8.
    EXPECT_EQ(control.requiredSize(), QSizeF(128, 8));
    ASSERT_EQ(control.dotLayers().size(), 7u);
    // Let the colour fade settle before reading pixels.
    env.advance(std::chrono::milliseconds(100));
    const QImage image = control.grab().toImage();
    // The dots are centred horizontally: (200 − 128) / 2 = 36.
    const double left = (200 - 128) * 0.5;
    const QColor background = image.pixelColor(0, 0);
    for (int i = 0; i < 7; ++i) {
        // Dot i's centre is at x = 36 + 20i + 4, e.g. 80 for dot 2, with y fixed at 24.
        const QPoint centre(int(left + i * 20 + 4), 20 + 4);
        const QColor seen = image.pixelColor(centre);
        const QColor expected = i == 2 ? control.currentPageIndicatorTintColor : control.pageIndicatorTintColor;
        EXPECT_EQ(seen.rgb(), expected.rgb()) << "dot " << i;
        // Between two dots nothing is drawn.
        if (i < 6) {
            // 10 pixels right of a centre lies past the dot's right edge and before the next dot,
            // so only background may show there.
            EXPECT_EQ(image.pixelColor(QPoint(int(left + i * 20 + 14), 24)), background) << "gap after dot " << i;
        }
    }
}

TEST_F(WelcomeKitTest, ATooNarrowIndicatorSaysSoAndStillDraws) {
    NSPageControl control;
    control.resize(100, 40);
    testing::internal::CaptureStdout();
    // At 100 pixels wide the required 128 does not fit, and the warning is printed to stdout while
    // the pages are set.
    control.setNumberOfPages(7);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("dirtyRect doesn't have enough space to draw all dots"), std::string::npos);
    EXPECT_NE(out.find("required Size: (128, 8)"), std::string::npos);
    // The warning does not stop the dots being made.
    EXPECT_EQ(control.dotLayers().size(), 7u);
}

TEST_F(WelcomeKitTest, ArrowsCarryTheKitsImagesAndInsets) {
    ArrowButton back(true);
    ArrowButton next(false);
    EXPECT_FALSE(back.image().isNull());
    // The back arrow's title is inset by +10 and the next arrow's by −10.
    EXPECT_EQ(back.titleEdgeInsets().left, 10.0);
    EXPECT_EQ(next.titleEdgeInsets().left, -10.0);
    EXPECT_NE(back.image(), next.image());
    EXPECT_EQ(back.textColor(), QColor(Qt::white));
}

// The kit's bundle is looked for in the main bundle's resources first, then
// beside the code, then in the main bundle's own folder.
TEST(WelcomeKitBundleTest, TheResourcesComeFirstAndTheBundlesOwnFolderLast) {
    QTemporaryDir root;
    const Bundle main(root.path());
    const QString name = QString::fromLatin1(WelcomeKit::kBundleName);
    // The address of a kit function serves as the code's location for the search.
    const void* code = reinterpret_cast<const void*>(&WelcomeKit::bundleDirectory);
    // Before any folder exists, nothing is found.
    EXPECT_EQ(ModuleResources::find(main, name, code), std::nullopt);
    const QString besideTheBundle = root.filePath(name + ".bundle");
    ASSERT_TRUE(QDir().mkpath(besideTheBundle));
    // A folder in the main bundle's own folder is found.
    EXPECT_EQ(ModuleResources::find(main, name, code), besideTheBundle);
    const QString inTheResources = root.filePath("Resources/" + name + ".bundle");
    ASSERT_TRUE(QDir().mkpath(inTheResources));
    // Once the resources folder holds one too, that one wins.
    EXPECT_EQ(ModuleResources::find(main, name, code), inTheResources);
    // A file of that name is no bundle.
    QDir(inTheResources).removeRecursively();
    QFile file(inTheResources);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // With only a plain file in the resources, the search falls back to the folder in the main
    // bundle's own folder.
    EXPECT_EQ(ModuleResources::find(main, name, code), besideTheBundle);
}

// Its page area is 300 x 200 unless the application says otherwise; the
// application's welcome window is 400 x 371.
TEST_F(WelcomeKitTest, ThePageAreaIsTheKitsOwnUntilTheApplicationSetsIt) {
    // The application's window sets the static page size, so it is saved here and restored at the
    // end for later tests.
    const QSize saved = WelcomeKit::pageSize;
    std::unique_ptr<WelcomeWindowController> kit(WelcomeKit::makeWindowController());
    EXPECT_EQ(kit->contentViewController()->size(), QSize(300, 200));
    std::unique_ptr<WelcomeWindowController> application(makeApplicationWelcomeWindow(delegate));
    EXPECT_EQ(application->contentViewController()->size(), QSize(400, 371));
    WelcomeKit::pageSize = saved;
}

TEST(WelcomeKitDeathTest, AMissingKitBundleStopsWithItsName) {
    // The environment is built inside the death statement, so the bundle is swapped only in the
    // child process that is expected to stop.
    EXPECT_DEATH(
        {
            test::TestEnvironment env;
            QTemporaryDir empty;
            Bundle bare(empty.path());
            env.env().bundle = &bare;
            WelcomeKit::bundleDirectory();
        },
        "unable to find bundle named WelcomeKit_WelcomeKit");
}

} // namespace
} // namespace zv
