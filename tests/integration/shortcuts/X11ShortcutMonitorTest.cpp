#include "platform/desktop/GlobalShortcutMonitor.h"
#include "platform/desktop/linux/X11ShortcutMonitor.h"
#include "platform/foundation/QtScheduler.h"
#include "tests/support/X11KeyCode.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QWidget>
#include <QStandardPaths>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace zv;

namespace {

class X11Shortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
            GTEST_SKIP() << "Xvfb is not installed";
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        monitor = GlobalShortcutMonitor::createForPlatform(scheduler);
        other = xcb_connect(nullptr, nullptr); // a second X client
        ASSERT_FALSE(xcb_connection_has_error(other));
        root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    }
    void TearDown() override {
        monitor.reset();
        if (other)
            xcb_disconnect(other);
    }

    std::uint32_t keyCodeFor(std::uint32_t keysym) { return test::keyCodeFor(other, keysym); }

    bool otherClientGrab(std::uint32_t keyCode, std::uint16_t modifiers) {
        auto* error = xcb_request_check(other, xcb_grab_key_checked(other, 1, root, modifiers,
                                                                     static_cast<std::uint8_t>(keyCode),
                                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool ok = error == nullptr;
        std::free(error);
        return ok;
    }

    void xdotool(const QString& keys) {
        ASSERT_EQ(QProcess::execute("xdotool", {"key", keys}), 0);
    }

    template <typename Predicate> bool waitFor(Predicate done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return done();
    }

    QtScheduler scheduler;
    std::unique_ptr<GlobalShortcutMonitor> monitor;
    xcb_connection_t* other = nullptr;
    xcb_window_t root = 0;
};

} // namespace

TEST_F(X11Shortcuts, BoundCombinationFiresAndTheBareKeyDoesNot) {
    const std::uint32_t k = keyCodeFor(0x6b); // 'k'
    ASSERT_NE(k, 0u);
    QStringList fired;
    monitor->addAction(std::make_shared<ShortcutAction>(ShortcutAction{
        {k, Shortcut::kControl | Shortcut::kOption, "k", "k"}, [&](const ShortcutAction&) {
            fired << "ctrl+alt+k";
            return true;
        }}));
    ASSERT_EQ(monitor->actionCount(), 1u);
    // The bare key goes first; the server keeps the order, so once the
    // combination has arrived the bare key would have been seen too.
    xdotool("k");
    xdotool("ctrl+alt+k");
    ASSERT_TRUE(waitFor([&] { return !fired.isEmpty(); }));
    EXPECT_EQ(fired.size(), 1);
    xdotool("ctrl+alt+k");
    ASSERT_TRUE(waitFor([&] { return fired.size() == 2; }));
    EXPECT_EQ(fired, (QStringList{"ctrl+alt+k", "ctrl+alt+k"}));
}

TEST_F(X11Shortcuts, CombinationHeldByAnotherClientIsTakenAndNotBound) {
    const std::uint32_t j = keyCodeFor(0x6a); // 'j'
    ASSERT_TRUE(otherClientGrab(j, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    const Shortcut held{j, Shortcut::kControl | Shortcut::kOption, "j", "j"};
    EXPECT_TRUE(monitor->isTakenByAnotherProgram(held));
    EXPECT_FALSE(monitor->addAction(std::make_shared<ShortcutAction>(ShortcutAction{held, nullptr})));
    EXPECT_EQ(monitor->actionCount(), 0u);
    // A free combination is not taken, and our own binding does not count as taken.
    const Shortcut free{j, Shortcut::kControl | Shortcut::kShift, "J", "j"};
    EXPECT_FALSE(monitor->isTakenByAnotherProgram(free));
    ASSERT_TRUE(monitor->addAction(std::make_shared<ShortcutAction>(ShortcutAction{free, nullptr})));
    EXPECT_FALSE(monitor->isTakenByAnotherProgram(free));
}

TEST_F(X11Shortcuts, RemovingAllActionsReleasesTheGrabs) {
    const std::uint32_t l = keyCodeFor(0x6c); // 'l'
    ASSERT_TRUE(monitor->addAction(std::make_shared<ShortcutAction>(
        ShortcutAction{{l, Shortcut::kControl | Shortcut::kOption, "l", "l"}, nullptr})));
    EXPECT_FALSE(otherClientGrab(l, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    monitor->removeAllActions();
    EXPECT_EQ(monitor->actionCount(), 0u);
    EXPECT_TRUE(otherClientGrab(l, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
}

TEST_F(X11Shortcuts, RemovingOneActionKeepsTheGrabWhileAnotherActionUsesIt) {
    const std::uint32_t m = keyCodeFor(0x6d); // 'm'
    const Shortcut shortcut{m, Shortcut::kControl | Shortcut::kOption, "m", "m"};
    auto first = std::make_shared<ShortcutAction>(ShortcutAction{shortcut, nullptr});
    auto second = std::make_shared<ShortcutAction>(ShortcutAction{shortcut, nullptr});
    ASSERT_TRUE(monitor->addAction(first));
    ASSERT_TRUE(monitor->addAction(second));
    monitor->removeAction(first);
    EXPECT_FALSE(otherClientGrab(m, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    monitor->removeAction(second);
    EXPECT_EQ(monitor->actionCount(), 0u);
    EXPECT_TRUE(otherClientGrab(m, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
}

// A combination pressed while one of our popups holds the keyboard: its
// handler closes the popup before the key comes up, so the release goes to
// the window that has the focus, another program's, and is never heard here.
// The next press, once the popup is open again, is a new press and acts; a
// key held down still acts once, whatever its auto-repeat sends.
TEST_F(X11Shortcuts, APressWhoseReleaseWentElsewhereDoesNotSwallowTheNext) {
    const std::uint32_t k = keyCodeFor(0x6b); // 'k'
    ASSERT_NE(k, 0u);
    // Another program's window with the focus, which takes the keys it gets.
    const xcb_window_t focused = xcb_generate_id(other);
    const std::uint32_t keys = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(other, XCB_COPY_FROM_PARENT, focused, root, 0, 0, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &keys);
    xcb_map_window(other, focused);
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, focused, XCB_CURRENT_TIME);
    // Taps, as a hand makes them: no auto-repeat while the key is down.
    const std::uint32_t repeatOff = XCB_AUTO_REPEAT_MODE_OFF;
    xcb_change_keyboard_control(other, XCB_KB_AUTO_REPEAT_MODE, &repeatOff);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

    QWidget popup(nullptr, Qt::Popup);
    popup.resize(200, 100);
    int fired = 0;
    monitor->addAction(std::make_shared<ShortcutAction>(ShortcutAction{
        {k, Shortcut::kControl | Shortcut::kOption, "k", "k"}, [&](const ShortcutAction&) {
            ++fired;
            popup.hide();
            return true;
        }}));
    const auto grabbed = [&] {
        auto* reply = xcb_grab_keyboard_reply(
            other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool taken = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        std::free(reply);
        xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
        xcb_flush(other);
        return taken;
    };
    // Reopening the panel takes a click: a moment passes between a release and the next press.
    const auto aMoment = [&] {
        QDeadlineTimer moment(300);
        waitFor([&] { return moment.hasExpired(); });
    };
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        popup.show();
        ASSERT_TRUE(waitFor(grabbed)) << "the popup holds the keyboard";
        ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "ctrl+alt+k"}), 0);
        ASSERT_TRUE(waitFor([&] { return fired == press && !popup.isVisible(); }));
        ASSERT_TRUE(waitFor([&] { return !grabbed(); })) << "the popup let the keyboard go";
        ASSERT_EQ(QProcess::execute("xdotool", {"keyup", "ctrl+alt+k"}), 0);
        aMoment();
    }
    EXPECT_EQ(fired, 3);

    // Held down well past the auto-repeat's delay: one action.
    const std::uint32_t repeatOn = XCB_AUTO_REPEAT_MODE_DEFAULT;
    xcb_change_keyboard_control(other, XCB_KB_AUTO_REPEAT_MODE, &repeatOn);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "ctrl+alt+k"}), 0);
    ASSERT_TRUE(waitFor([&] { return fired == 4; }));
    QDeadlineTimer held(1500);
    waitFor([&] { return held.hasExpired(); });
    ASSERT_EQ(QProcess::execute("xdotool", {"keyup", "ctrl+alt+k"}), 0);
    aMoment();
    EXPECT_EQ(fired, 4) << "auto-repeat acted again";
}
