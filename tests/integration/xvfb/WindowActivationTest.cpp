#include "platform/desktop/linux/WindowActivation.h"
#include "tests/support/TestEnvironment.h"

#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace zv;

namespace {

// Another program's window holds the keyboard; bringing ZelVarnis to the front
// gives it to our window, and to the alert shown right after.
class WindowActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
            GTEST_SKIP() << "Xvfb is not installed";
        other_ = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(other_));
    }
    void TearDown() override {
        if (other_)
            xcb_disconnect(other_);
    }

    // A window of another client, mapped and given the focus.
    void focusAnotherProgram() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other_)).data;
        const xcb_window_t window = xcb_generate_id(other_);
        xcb_create_window(other_, XCB_COPY_FROM_PARENT, window, screen->root, 600, 400, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(other_, window);
        xcb_set_input_focus(other_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(other_);
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == window; }, 5000));
    }
    xcb_window_t focus() {
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(other_, xcb_get_input_focus(other_), nullptr);
        const xcb_window_t window = reply ? reply->focus : 0;
        std::free(reply);
        return window;
    }

    test::TestEnvironment env;
    xcb_connection_t* other_ = nullptr;
};

TEST_F(WindowActivationTest, OurWindowAndTheAlertThatFollowsTakeTheKeyboard) {
    WindowActivation activation(env.scheduler());
    QWidget preferences;
    preferences.setWindowTitle(QStringLiteral("Preferences"));
    preferences.resize(300, 200);
    preferences.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences));

    focusAnotherProgram();
    activation.activateIgnoringOtherApps();
    EXPECT_TRUE(QTest::qWaitFor([&] { return focus() == preferences.winId(); }, 5000)) << "our window stayed behind";

    focusAnotherProgram();
    activation.activateIgnoringOtherApps();
    QMessageBox alert;
    alert.setText(QStringLiteral("Mmmm"));
    alert.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return focus() == alert.winId(); }, 5000)) << "the alert came up behind";
    alert.hide();

    // Only the next window: one shown a turn of the main queue later is left as it comes.
    env.advance(std::chrono::milliseconds(1));
    focusAnotherProgram();
    QWidget later;
    later.resize(100, 100);
    later.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&later));
    QTest::qWait(200);
    EXPECT_NE(focus(), later.winId());
}

} // namespace
