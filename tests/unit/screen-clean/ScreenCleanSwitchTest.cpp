/*
 * Tests ScreenCleanSwitch's cleaning cycle on a two-screen setup, with SystemSwitchFixture's fakes
 * for the menu, keyboard lock, touch bar and permissions, and with time driven by advance(). The
 * traced timeline is: operate completes at once, and the menu is cancelled 500 ms later. The cover
 * windows appear at 1500 ms and fade in over 300 ms, and the keyboard hint reaches its final
 * position by 1300 ms after the covers appear. An exit releases the keyboard and touch bar at once
 * and hides the covers after a 300 ms fade.
 */
#include "Zel_Varnis/switches/system/ScreenCleanSwitch.h"
#include "Zel_Varnis/switches/system/EventTapManager.h"
#include "Zel_Varnis/switches/system/ScreenCleanCoverView.h"
#include "Zel_Varnis/switches/system/ScreenCleanWindow.h"
#include "platform/desktop/Screens.h"
#include "tests/unit/switches-system/SystemSwitchFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>

using namespace zv;

namespace {

struct ScreenClean : test::SystemSwitchFixture {
    QtScreens screens;
    ScreenClean() { t.env().provide<Screens>(&screens); }
    // EventTapManager::shared() is one object across tests, so its tap is disabled after each one.
    ~ScreenClean() override { EventTapManager::shared().disableTap(false); }

    // Finds the cover view inside a cover window.
    static ScreenCleanCoverView* cover(ScreenCleanWindow* window) { return window->findChild<ScreenCleanCoverView*>(); }
    // Clicks the switch and waits through the menu close and the start delay.
    void clickAndWait(ScreenCleanSwitch& item) {
        item.operate(StateValue::on, {});
        // 1500 ms covers the menu close at 500 ms and the start at 1500 ms after the click.
        advance(1500);
    }
};

} // namespace

TEST_F(ScreenClean, CoversEachScreenExactlyAndLocksTheKeyboard) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the two-screen configuration was not loaded";
    ScreenCleanSwitch item;
    bool completed = false;
    item.operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch Screen Clean"}));
    advance(499);
    EXPECT_EQ(menu.cancelled, 0);
    advance(1);
    EXPECT_EQ(menu.cancelled, 1) << "the panel closes half a second after the click";
    advance(999);
    EXPECT_TRUE(item.windows.isEmpty());
    advance(1);
    ASSERT_EQ(item.windows.size(), 2);
    // Each window matches its screen, with the second placed at x 800, right of the 800-pixel-wide
    // first; the cover fills its window from the local origin.
    EXPECT_EQ(item.windows[0]->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(item.windows[1]->geometry(), QRect(800, 0, 1024, 768));
    EXPECT_EQ(cover(item.windows[1])->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_TRUE(item.windows[0]->isVisible());
    EXPECT_EQ(keyboard.activeGrabs, 1);
    EXPECT_TRUE(touchBar.isPresented());
    // Once the covers are up, the switch already reads off.
    EXPECT_EQ(item.currentState(), StateValue::off);

    EXPECT_DOUBLE_EQ(cover(item.windows[0])->coverOpacity(), 0.0);
    advance(300);
    EXPECT_DOUBLE_EQ(cover(item.windows[0])->coverOpacity(), 1.0) << "faded in over 0.3 s";
    // The hint still holds its starting spot 999 ms after the covers appeared and is at
    // kKeyboardHintFinalBottom by 1300 ms.
    const int startBottom = cover(item.windows[0])->keyboardBottomDistance();
    advance(699);
    EXPECT_EQ(cover(item.windows[0])->keyboardBottomDistance(), startBottom);
    advance(301);
    EXPECT_EQ(cover(item.windows[0])->keyboardBottomDistance(), ScreenCleanCoverView::kKeyboardHintFinalBottom);
    EXPECT_EQ(cover(item.windows[1])->exitButton->text(), QStringLiteral("Click to Exit"));
}

TEST_F(ScreenClean, OneExitEmptiesTheListAtOnceAndHidesEveryCoverAfterTheFade) {
    ScreenCleanSwitch item;
    clickAndWait(item);
    ASSERT_EQ(item.windows.size(), 2);
    // QPointer copies, because the windows may be deleted once the fade ends and the list has
    // already been emptied.
    QList<QPointer<ScreenCleanWindow>> shown{item.windows[0], item.windows[1]};
    advance(300);
    cover(item.windows[1])->exitButton->click();
    EXPECT_TRUE(item.windows.isEmpty());
    EXPECT_EQ(keyboard.activeGrabs, 0) << "the keyboard comes back at once";
    EXPECT_FALSE(touchBar.isPresented());
    ASSERT_TRUE(shown[0] && shown[1]);
    EXPECT_TRUE(shown[0]->isVisible() && shown[1]->isVisible()) << "still fading";
    advance(299);
    EXPECT_TRUE(shown[0] && shown[0]->isVisible());
    advance(1);
    // Each cover is either gone or hidden after the 300 ms fade.
    for (const auto& window : shown)
        EXPECT_TRUE(!window || !window->isVisible());
}

TEST_F(ScreenClean, ClicksWhileCleaningOrStartingMakeNoSecondCleaning) {
    ScreenCleanSwitch item;
    item.operate(StateValue::on, {});
    advance(200);
    item.operate(StateValue::on, {}); // a quick second click
    advance(1300);
    ASSERT_EQ(item.windows.size(), 2);
    advance(1000);
    item.operate(StateValue::on, {}); // while cleaning
    advance(2000);
    EXPECT_EQ(item.windows.size(), 2);
    // Three starts yield one keyboard grab, one menu close and one touch bar presentation.
    EXPECT_EQ(keyboard.grabs, 1);
    EXPECT_EQ(menu.cancelled, 1);
    EXPECT_EQ(touchBar.presentations(), 1);

    // After an exit, a new click starts a fresh cleaning; finishCleaning ends it so the test
    // leaves nothing locked.
    item.onClickExit();
    clickAndWait(item); // a new cleaning once the last has ended
    EXPECT_EQ(item.windows.size(), 2);
    item.finishCleaning();
}

TEST_F(ScreenClean, StartingReleasesAKeyboardLockAndUntrustedClicksDoNothing) {
    // A tap taken before the switch runs counts as the one grab checked at the end.
    EventTapManager::shared().createTap();
    ScreenCleanSwitch item;
    item.operate(StateValue::on, {});
    EXPECT_EQ(keyboard.activeGrabs, 0) << "an earlier lock is released first";
    // Ending before the start delay cancels the pending start.
    item.finishCleaning();
    advance(2000);
    EXPECT_TRUE(item.windows.isEmpty()) << "a cleaning ended before it began never starts";

    ScreenCleanSwitch untrusted;
    permissions.trusted = false;
    int updates = 0;
    // Held in sub for the length of the test, so the subscription keeps counting updates.
    Cancellable sub = untrusted.needsStateUpdateSubject->subscribe([&](bool) { ++updates; });
    // Without trust, a switch set on falls back to off, asks for one state update and takes no
    // keyboard lock.
    untrusted.setState(StateValue::on);
    untrusted.operate(StateValue::on, {});
    advance(2000);
    EXPECT_TRUE(untrusted.windows.isEmpty());
    EXPECT_EQ(untrusted.state(), StateValue::off);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(keyboard.grabs, 1) << "only the lock taken before";
}

TEST_F(ScreenClean, ASwitchThatGoesEndsItsCleaningAndNeverStartsALateOne) {
    auto item = std::make_unique<ScreenCleanSwitch>();
    clickAndWait(*item);
    QPointer<ScreenCleanWindow> window = item->windows[0];
    // Destroying a running switch releases the keyboard and touch bar at once and hides the covers
    // after the fade.
    item.reset();
    EXPECT_EQ(keyboard.activeGrabs, 0);
    EXPECT_FALSE(touchBar.isPresented());
    advance(300);
    EXPECT_TRUE(!window || !window->isVisible());

    auto waiting = std::make_unique<ScreenCleanSwitch>();
    waiting->operate(StateValue::on, {});
    // Destroyed at 600 ms, after the menu closes but before the 1500 ms start, so no second grab
    // happens and no cover window stays visible.
    advance(600);
    waiting.reset();
    advance(2000);
    EXPECT_EQ(keyboard.grabs, 1) << "only the first cleaning took the keyboard";
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<ScreenCleanWindow*>(top) && top->isVisible());
}

// A panel reload while a cleaning runs (the store taken up late) makes the
// new switch before the old one goes: the covers and the keyboard stay, and
// the new switch's exit button ends the cleaning.
TEST_F(ScreenClean, AReloadCarriesTheCleaningOverToTheNewSwitch) {
    auto old = std::make_unique<ScreenCleanSwitch>();
    clickAndWait(*old);
    ASSERT_FALSE(old->windows.isEmpty());
    // The cover pointers are copied before the old switch goes, to compare against what the new
    // switch holds.
    const QList<ScreenCleanWindow*> covers = old->windows;
    auto next = std::make_unique<ScreenCleanSwitch>();
    old.reset();
    advance(300);
    EXPECT_EQ(next->windows, covers);
    EXPECT_TRUE(next->isCleaningOrStarting());
    EXPECT_TRUE(covers[0]->isVisible());
    EXPECT_EQ(keyboard.activeGrabs, 1);
    EXPECT_TRUE(touchBar.isPresented());
    // The new switch adopts the running cleaning, so a click on it starts no second one.
    next->operate(StateValue::on, {});
    advance(1500);
    EXPECT_EQ(next->windows, covers) << "one cleaning at a time";

    cover(covers[0])->exitButton->click();
    EXPECT_TRUE(next->windows.isEmpty());
    EXPECT_EQ(keyboard.activeGrabs, 0);
}
