#include "platform/desktop/GlobalShortcutMonitor.h"
#include "platform/desktop/linux/X11ShortcutMonitor.h"
#include "platform/foundation/QtScheduler.h"
#include "tests/support/X11KeyCode.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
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
