/*
 * Tests PreferencesWindowController against a SeededStore. The tests cover which toolbar item and
 * pane a tab shows, how the window sizes and places itself when panes change, and what closing
 * reports. They also cover relabelling on a language change, keyboard navigation between panes and
 * focus marking. The fixture builds one window lazily through window() and reuses it for the whole
 * test, while the first test builds a fresh controller per case to see the initial state.
 * Time-dependent behaviour such as the resize glide is driven by env.advance, which waits
 * kWindowResizeMs plus a margin where only the end state matters.
 */
#include "PreferencesTestSupport.h"
#include "Zel_Varnis/core/Utilities.h"
#include "Zel_Varnis/preferences/CustomizeViewController.h"
#include "Zel_Varnis/preferences/KeyboardFocusMark.h"
#include "Zel_Varnis/preferences/PreferencesWindowController.h"
#include "Zel_Varnis/preferences/ShortcutsViewController.h"
#include "platform/services/Localization.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QToolBar>

namespace zv::test {
namespace {

class PreferencesWindowTest : public ::testing::Test {
protected:
    // Creates the controller on first use, after the store is complete, and returns the same one
    // on every later call.
    PreferencesWindowController& window() {
        if (!window_)
            window_ = std::make_unique<PreferencesWindowController>(env.env(), *store.stack, store.registry,
                                                                    store.settingsViews);
        return *window_;
    }

    // Declared in this order so that, by C++ destruction order, the window goes first, then the
    // store, then the environment the store restores.
    TestEnvironment env;
    SeededStore store{env};
    std::unique_ptr<PreferencesWindowController> window_;
};

TEST_F(PreferencesWindowTest, ANewWindowStartsOnGeneralAndEndsOnTheRequestedTab) {
    struct Case {
        PreferencesTab tab;
        const char* item;
        QWidget* (*pane)(PreferencesWindowController&);
    };
    // The debug tab has no toolbar item of its own: it selects "about" yet shows the debug pane.
    const std::vector<Case> cases{
        {PreferencesTab::general(), "general",
         [](PreferencesWindowController& w) { return w.generalViewController(); }},
        {PreferencesTab::customize(), "customize",
         [](PreferencesWindowController& w) -> QWidget* { return w.customizeViewController(); }},
        {PreferencesTab::about(), "about", [](PreferencesWindowController& w) { return w.aboutViewController(); }},
        {PreferencesTab::debug(), "about", [](PreferencesWindowController& w) { return w.debugViewController(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // A new controller per case, because the starting state on general is what is checked
        // before showTab.
        PreferencesWindowController fresh(env.env(), *store.stack, store.registry, store.settingsViews);
        EXPECT_EQ(fresh.selectedItemIdentifier(), "general");
        EXPECT_EQ(fresh.shownPane(), fresh.generalViewController());
        fresh.showTab(c.tab);
        EXPECT_TRUE(fresh.isVisible());
        EXPECT_EQ(fresh.selectedItemIdentifier(), c.item);
        EXPECT_EQ(fresh.shownPane(), c.pane(fresh));
        EXPECT_TRUE(c.pane(fresh)->isVisible());
        // Showing another pane must hide the general pane rather than leave it shown underneath.
        if (c.tab.kind != PreferencesTab::Kind::general) {
            EXPECT_FALSE(fresh.generalViewController()->isVisible());
        }
        // Centred, at the requested pane's size, before it shows, when its frame
        // is not known yet: off by the frame's margins at most.
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // A Manhattan distance of at most 6 pixels between the frame's centre and the centre of
        // the screen's available area allows for the frame margins.
        EXPECT_LE((fresh.frameGeometry().center() - centre).manhattanLength(), 6)
            << "the window opens centred on the screen";
    }
}

TEST_F(PreferencesWindowTest, TheAboutItemAfterTheDebugTabShowsTheAboutPane) {
    window().showTab(PreferencesTab::debug());
    // The about item is already selected after the debug tab, yet triggering it must still swap in
    // the about pane.
    window().aboutToolbarItem->trigger();
    EXPECT_EQ(window().selectedItemIdentifier(), "about");
    EXPECT_EQ(window().shownPane(), window().aboutViewController());
    EXPECT_FALSE(window().debugViewController()->isVisible());
}

TEST_F(PreferencesWindowTest, PanesOfOtherHeightsKeepTheTopEdgeAndFitTheWindow) {
    window().showTab(PreferencesTab::customize());
    window().move(100, 120);
    const int top = window().geometry().top();
    // General and customize come twice, so each size change is checked in both directions.
    for (QAction* item : {window().generalToolbarItem, window().customizeToolbarItem, window().shortcutsToolbarItem,
                          window().generalToolbarItem, window().customizeToolbarItem}) {
        SCOPED_TRACE(item->objectName().toStdString());
        item->trigger();
        // Waits past the end of the resize glide, so only the final geometry is checked.
        env.advance(std::chrono::milliseconds(kWindowResizeMs + 50));
        QWidget* pane = window().shownPane();
        EXPECT_EQ(window().geometry().top(), top);
        // The window fits the toolbar plus the pane exactly, with the pane at the origin, and is
        // never narrower than the toolbar's preferred width.
        EXPECT_EQ(window().height(), window().toolbar->height() + pane->height());
        EXPECT_EQ(window().width(), pane->width());
        EXPECT_EQ(pane->pos(), QPoint(0, 0));
        EXPECT_GE(window().width(), window().toolbar->sizeHint().width()) << "every toolbar item shows";
    }
    // Guards the test's premise: if the two panes had the same height, no size change would have
    // been exercised.
    EXPECT_NE(window().customizeViewController()->height(), window().generalViewController()->height());
}

// From one pane's size to the next the window glides, its top left corner in
// place all the way, and ends fixed at the new pane's size.
TEST_F(PreferencesWindowTest, ThePaneChangeGlidesToTheNewSizeWithoutMovingTheWindow) {
    window().showTab(PreferencesTab::general());
    window().move(100, 120);
    const QPoint corner = window().pos();
    const QSize general = window().size();
    window().customizeToolbarItem->trigger();
    // The target size is computed from the pane as toolbar height plus pane height, the same sum
    // the previous test checks.
    const QSize customize(window().customizeViewController()->width(),
                          window().toolbar->height() + window().customizeViewController()->height());
    ASSERT_NE(customize.height(), general.height());
    std::vector<int> heights;
    // Six steps of a fifth of the resize time each sample the height while the glide runs and
    // after it; the corner must hold at every sample.
    for (int step = 0; step < 6; ++step) {
        env.advance(std::chrono::milliseconds(kWindowResizeMs / 5));
        heights.push_back(window().height());
        EXPECT_EQ(window().pos(), corner) << "step " << step;
    }
    // True only strictly between the two pane heights, so a sample equal to either end does not
    // count as mid-glide.
    const auto between = [&](int h) {
        return h > std::min(general.height(), customize.height()) && h < std::max(general.height(), customize.height());
    };
    EXPECT_TRUE(std::any_of(heights.begin(), heights.end(), between)) << "no height between the two panes'";
    EXPECT_EQ(window().size(), customize);
    // Minimum and maximum sizes equal to the size fix the window at that size once the glide ends.
    EXPECT_EQ(window().minimumSize(), customize);
    EXPECT_EQ(window().maximumSize(), customize);
    // A change of pane while the window glides starts from where it is.
    window().generalToolbarItem->trigger();
    // A third of the way into the glide back to general, shortcuts is chosen; the final height
    // must be the shortcuts pane's, with the corner still unmoved.
    env.advance(std::chrono::milliseconds(kWindowResizeMs / 3));
    window().shortcutsToolbarItem->trigger();
    env.advance(std::chrono::milliseconds(kWindowResizeMs + 50));
    EXPECT_EQ(window().pos(), corner);
    EXPECT_EQ(window().height(), window().toolbar->height() + window().shortcutsViewController()->height());
}

// Opened again, on whatever tab, the window stays where the user left it;
// only the first opening centres it.
TEST_F(PreferencesWindowTest, ReopeningKeepsTheWindowWhereItWasLeft) {
    window().showTab(PreferencesTab::customize());
    // Moved after the first opening, so later openings must keep this spot rather than centre
    // again.
    window().move(100, 120);
    window().close();
    for (const PreferencesTab& tab : {PreferencesTab::general(), PreferencesTab::about(), PreferencesTab::customize()}) {
        window().showTab(tab);
        env.advance(std::chrono::milliseconds(kWindowResizeMs + 50));
        EXPECT_EQ(window().pos(), QPoint(100, 120)) << tab.toolbarItemIdentifier().toStdString();
        window().close();
    }
}

TEST_F(PreferencesWindowTest, APaneKeepsItsStateAcrossTabSwitches) {
    window().showTab(PreferencesTab::customize());
    CustomizeViewController* customize = window().customizeViewController();
    // Row 3 of the table is selected, then the slots are called directly to leave the pane and
    // come back.
    customize->tableView->setCurrentRow(3);
    window().onShowShortcuts();
    window().onShowGeneral();
    window().onShowCustomize();
    // The same controller object and its selection survive, so panes are not rebuilt on a tab
    // switch.
    EXPECT_EQ(window().customizeViewController(), customize);
    EXPECT_EQ(customize->tableView->currentRow(), 3);
}

TEST_F(PreferencesWindowTest, ClosingHidesTheWindowAndSaysWhetherOnlyTheTrayIsLeft) {
    struct Case {
        const char* name;
        Qt::WindowFlags otherWindow; // none when there is no other window
        bool trayOnly;
    };
    // Only a plain Qt::Window counts as another window; a popup or the frameless stay-on-top tool
    // window leaves trayOnly true.
    const std::vector<Case> cases{
        {"only preferences", {}, true},
        {"with the new-toggles or welcome window", Qt::Window, false},
        {"with only a popup", Qt::Popup, true},
        {"with only the HUD", Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().showTab(PreferencesTab::general());
        window().onShowShortcuts();
        QWidget* pane = window().shownPane();
        // Owned per case, so the extra window is destroyed at the end of each iteration and does
        // not affect the next case.
        std::unique_ptr<QWidget> other;
        if (c.otherWindow) {
            other = std::make_unique<QWidget>(nullptr, c.otherWindow);
            other->show();
        }
        // close() returns true and hides the controller rather than destroying it.
        EXPECT_TRUE(window().close());
        EXPECT_EQ(window().lastCloseLeftTrayOnly(), c.trayOnly);
        EXPECT_FALSE(window().isVisible());
        // Kept, with its pane, for the next opening.
        window().showTab(PreferencesTab::general());
        window().onShowShortcuts();
        EXPECT_EQ(window().shownPane(), pane);
        window().close();
    }
}

TEST_F(PreferencesWindowTest, ALanguageChangeRelabelsTheWindowAndItsItems) {
    window().showTab(PreferencesTab::general());
    // Re-reads all five labels on each call, so the second check sees the texts after the language
    // switch without reopening the window.
    const auto labels = [this] {
        return QStringList{window().windowTitle(), window().generalToolbarItem->text(),
                           window().customizeToolbarItem->text(), window().shortcutsToolbarItem->text(),
                           window().aboutToolbarItem->text()};
    };
    EXPECT_EQ(labels(), (QStringList{"Preferences", "General", "Customize", "Shortcuts", "About"}));
    env.localization().setCurrentLanguage(QStringLiteral("de"));
    EXPECT_EQ(labels(), (QStringList{"Einstellungen", "Allgemein", "Anpassen", "Tastenkürzel", "Über"}));
}

// Pane by pane with the keys of tabbed windows, round the toolbar's order;
// the toolbar's items are stops of the Tab chain and take Left and Right.
TEST_F(PreferencesWindowTest, TheKeysOfTabbedWindowsMoveBetweenPanes) {
    // show() without showTab leaves the window on general, which is the start of the cycle below.
    window().show();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    struct Step {
        QKeyCombination keys;
        const char* pane;
    };
    // Trace from general: Ctrl+Tab twice gives customize, then shortcuts; Ctrl+PageDown gives
    // about, then wraps to general; Ctrl+Shift+Backtab wraps back to about; Ctrl+PageUp gives
    // shortcuts; Left and Right move one item each way. The debug pane is not in the cycle.
    const std::vector<Step> steps{
        {Qt::CTRL | Qt::Key_Tab, "customize"},
        {Qt::CTRL | Qt::Key_Tab, "shortcuts"},
        {Qt::CTRL | Qt::Key_PageDown, "about"},
        {Qt::CTRL | Qt::Key_PageDown, "general"},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, "about"},
        {Qt::CTRL | Qt::Key_PageUp, "shortcuts"},
        {Qt::Key_Left, "customize"},
        {Qt::Key_Right, "shortcuts"},
    };
    for (const Step& step : steps) {
        // Keys go to whatever holds focus, falling back to the window when nothing does, as a real
        // key press would.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window();
        QTest::keyClick(focus, step.keys.key(), step.keys.keyboardModifiers());
        EXPECT_EQ(window().selectedItemIdentifier().toStdString(), step.pane);
    }
    // Each toolbar item's widget must accept Tab focus to be a stop in the Tab chain.
    for (QAction* item : window().toolbar->actions())
        EXPECT_TRUE(window().toolbar->widgetForAction(item)->focusPolicy() & Qt::TabFocus);
}

// Where the keyboard puts the focus a ring stands out from the window, in
// the dark scheme and the light; a click takes it away.
TEST_F(PreferencesWindowTest, TheKeyboardsFocusIsMarkedLightAndDark) {
    // The whole walk runs once per appearance, reopening the window each time because the previous
    // pass ended by closing it.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        env.setDarkAppearance(dark);
        window().show();
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        window().onShowGeneral();
        // Six Tab presses, each of which must leave the mark on exactly the newly focused widget.
        for (int stop = 0; stop < 6; ++stop) {
            QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : &window();
            QTest::keyClick(from, Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused);
            ASSERT_TRUE(KeyboardFocusMark::current());
            EXPECT_EQ(KeyboardFocusMark::current()->markedWidget(), focused);
            QWidget* ring = KeyboardFocusMark::current()->ring();
            ASSERT_TRUE(ring && ring->isVisible());
            // The focused widget's rectangle in window coordinates, which the ring's geometry must
            // enclose.
            const QRect around(focused->mapTo(&window(), QPoint()), focused->size());
            EXPECT_TRUE(ring->geometry().contains(around)) << focused->metaObject()->className();
            // The ring's own pixels, at its left edge outside the widget, against the window's plate.
            const QImage image = window().grab(ring->geometry()).toImage();
            const QColor plate = window().palette().color(QPalette::Window);
            // The largest per-channel difference between the first three pixel columns at
            // mid-height and the window colour; a difference above 100 out of 255 counts as
            // standing out.
            int farthest = 0;
            for (int x = 0; x < 3; ++x) {
                const QColor pixel = image.pixelColor(x, image.height() / 2);
                farthest = std::max({farthest, std::abs(pixel.red() - plate.red()),
                                     std::abs(pixel.green() - plate.green()), std::abs(pixel.blue() - plate.blue())});
            }
            EXPECT_GT(farthest, 100) << "the ring does not stand out around " << focused->metaObject()->className();
        }
        // A mouse click on the pane must clear the marked widget.
        QTest::mouseClick(window().shownPane(), Qt::LeftButton);
        EXPECT_EQ(KeyboardFocusMark::current()->markedWidget(), nullptr) << "a click leaves the ring";
        window().close();
    }
}

} // namespace
} // namespace zv::test
