// Screen cleaning and the keyboard lock on a real X server: while either is
// on, keys typed with xdotool reach no other client; afterwards they do.

#include "Zel_Varnis/switches/system/EventTapManager.h"
#include "Zel_Varnis/switches/system/LockKeywordSwitch.h"
#include "Zel_Varnis/switches/system/ScreenCleanCoverView.h"
#include "Zel_Varnis/switches/system/ScreenCleanSwitch.h"
#include "Zel_Varnis/switches/system/ScreenCleanWindow.h"
#include "platform/desktop/Screens.h"
#include "platform/desktop/TouchBarPresenter.h"
#include "platform/desktop/linux/X11KeyboardBlocker.h"
#include "tests/integration/keyboard/KeyReceiver.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeStatusMenuControl.h"
#include "tests/support/TestEnvironment.h"

#include <QPushButton>

using namespace zv;

namespace {

struct SwitchKeyboard : test::KeyReceiver {
    void SetUp() override {
        test::KeyReceiver::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        t = std::make_unique<test::TestEnvironment>();
        t->env().provide<KeyboardBlocker>(&blocker);
        t->env().provide<AccessPermissions>(&permissions);
        t->env().provide<Screens>(&screens);
        t->env().provide<StatusMenuControl>(&menu);
        t->env().provide<TouchBarPresenter>(&touchBar);
        press("a");
        ASSERT_TRUE(waitFor([&] { return pressed.size() == 1; })) << "the other client must see keys at first";
        a = pressed[0];
    }
    void TearDown() override {
        EventTapManager::shared().disableTap(false);
        t.reset();
        test::KeyReceiver::TearDown();
    }

    X11KeyboardBlocker blocker;
    test::FakePermissions permissions;
    test::FakeStatusMenuControl menu;
    TouchBarPresenter touchBar;
    QtScreens screens;
    std::unique_ptr<test::TestEnvironment> t;
    uint8_t a = 0;
};

} // namespace

TEST_F(SwitchKeyboard, KeysStayBlockedWhileCleaningAndComeBackAfterTheExitButton) {
    ScreenCleanSwitch item;
    item.operate(StateValue::on, {});
    t->advance(std::chrono::milliseconds(1500));
    ASSERT_EQ(item.windows.size(), 1);
    ScreenCleanWindow* window = item.windows[0];
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(window->geometry(), QRect(0, 0, 1280, 800));
    press("b");
    press("Escape");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);

    QPushButton* exit = window->findChild<ScreenCleanCoverView*>()->exitButton;
    const QPoint centre = exit->mapToGlobal(exit->rect().center());
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(centre.x()),
                                            QString::number(centre.y()), "click", "1"}),
              0);
    ASSERT_TRUE(waitFor([&] { return item.windows.isEmpty(); })) << "the exit button ends the cleaning";
    press("a");
    ASSERT_TRUE(waitFor([&] { return pressed.size() >= 2; })) << "keys must come back after the exit";
    EXPECT_EQ(pressed, (std::vector<uint8_t>{a, a}));
}

TEST_F(SwitchKeyboard, TheKeyboardLockBlocksUntilItIsTurnedOff) {
    LockKeywordSwitch item;
    item.operate(StateValue::on, {});
    ASSERT_EQ(item.currentState(), StateValue::on);
    press("b");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    item.operate(StateValue::off, {});
    EXPECT_EQ(item.currentState(), StateValue::off);
    press("a");
    ASSERT_TRUE(waitFor([&] { return pressed.size() >= 2; }));
    EXPECT_EQ(pressed, (std::vector<uint8_t>{a, a}));
}
