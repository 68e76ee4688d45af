// Global shortcuts pressed as a user presses them, in the running application
// under Xvfb: every press acts and shows its heads-up, and the heads-up says
// what the switch is afterwards.

#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "platform/desktop/Shortcut.h"
#include "tests/integration/tray/TrayPanelFixture.h"


using namespace zv;

namespace {

class ShortcutPresses : public test::TrayPanelTest {
protected:
    // Ctrl+Alt+K (key code 45 on Xvfb's US layout) for the switch, which is
    // also put first in the panel; stored between a first run and the next.
    void bindCtrlAltK(const QString& className) {
        showFirstInThePanel(className);
        test::StoredSwitches stored(session);
        ASSERT_TRUE(stored.context) << qPrintable(stored.error);
        const Shortcut shortcut{45, Shortcut::kControl | Shortcut::kOption, QStringLiteral("k"), QStringLiteral("k")};
        for (SwitchDescriptor& row : stored.rows)
            if (row.switchClassName() == className)
                row.setShortcut(shortcut.dictionary());
        ASSERT_FALSE(stored.context->save());
    }
    void press() { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}); }
    // A press as a hand makes it: the key comes up a moment later, after the
    // switch has acted.
    void tap() {
        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k"), QStringLiteral("sleep"),
                 QStringLiteral("0.3"), QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k")});
    }
    // Another program's window with the keyboard focus, as the desktop gives
    // it to the window the user works in: a key that comes up once our panel
    // has closed goes to it. (Without a window manager the focus falls back to
    // the window under the pointer: the pointer rests on it.)
    void focusAnotherProgram() {
        other_ = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(other_));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other_)).data->root;
        const xcb_window_t window = xcb_generate_id(other_);
        const std::uint32_t keys = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(other_, XCB_COPY_FROM_PARENT, window, root, 10, 700, 80, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &keys);
        xcb_map_window(other_, window);
        xcb_set_input_focus(other_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(other_, xcb_get_input_focus(other_), nullptr));
    }
    void TearDown() override {
        if (other_)
            xcb_disconnect(other_);
        test::TrayPanelTest::TearDown();
    }
    xcb_connection_t* other_ = nullptr;
    // The heads-ups shown for the switch so far, as the application logs them.
    QStringList headsUps(const QString& identifier) {
        QStringList found;
        const QString prefix = QStringLiteral("Shortcut heads-up for %1: ").arg(identifier);
        for (const QString& line : output().split(QLatin1Char('\n')))
            if (const qsizetype at = line.indexOf(prefix); at >= 0)
                found << line.mid(at + prefix.size()).trimmed();
        return found;
    }
    std::optional<bool> hiddenFilesShown() {
        PreferencesStore store(session.preferencesDirectory());
        const QVariant value =
            store.domain(QStringLiteral("com.apple.finder"))->value(QStringLiteral("AppleShowAllFiles"));
        return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
    }
    bool displayColourServiceRuns() { return test::displayColourServiceRuns(app().processId()); }
};

} // namespace

// The switch closes the panel while the shortcut's key is still down, so the
// key's release goes to the window that has the focus then, another
// program's. Each of four presses, each made with the panel open, still acts
// and shows its heads-up.
TEST_F(ShortcutPresses, EveryPressWithThePanelOpenActsWhenTheSwitchClosesThePanel) {
    startTray();
    bindCtrlAltK(QStringLiteral("ShowHiddenFilesSwitch"));
    startApplication(false);
    focusAnotherProgram();
    QTest::qWait(1000); // the panel is made ready after the icon's first paint
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !headsUpWindowVisible(); }, kStateLimitMs));
        openPanel();
        ASSERT_TRUE(QTest::qWaitFor([] { return keyboardGrabbed(); }, kStateLimitMs))
            << "the open panel holds the keyboard";
        xdotool({QStringLiteral("mousemove"), QStringLiteral("50"), QStringLiteral("740")});
        tap();
        const bool shown = n % 2 == 1;
        EXPECT_TRUE(QTest::qWaitFor([&] { return hiddenFilesShown() == shown; }, kStateLimitMs))
            << "press " << n << " did not act\n"
            << qPrintable(output());
        EXPECT_TRUE(QTest::qWaitFor([&] { return headsUps(QStringLiteral("ShowHiddenFilesSwitch")).size() == n; },
                                    kStateLimitMs))
            << qPrintable(output());
        EXPECT_EQ(headsUps(QStringLiteral("ShowHiddenFilesSwitch")).value(n - 1), shown ? "On" : "Off");
        EXPECT_TRUE(QTest::qWaitFor([this] { return headsUpWindowVisible(); }, kStateLimitMs)) << "no heads-up";
        EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, kStateLimitMs)) << "the switch closes the panel";
        if (n == 1)
            screenshot(QStringLiteral("shortcut-closing-panel-hud.png"));
    }
    EXPECT_EQ(app().state(), QProcess::Running);
}

// True Tone on a display without it (as every Linux display is): a shortcut
// changes nothing, its heads-up says off and why, and no display-colour
// service is started for it, on the first press or a later one.
TEST_F(ShortcutPresses, ARefusedShortcutSaysOffAndStartsNoService) {
    startTray();
    bindCtrlAltK(QStringLiteral("TrueToneSwitch"));
    startApplication(true);
    QTest::qWait(1000);
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !headsUpWindowVisible(); }, kStateLimitMs));
        press();
        ASSERT_TRUE(QTest::qWaitFor([&] { return headsUps(QStringLiteral("TrueToneSwitch")).size() == n; },
                                    kStateLimitMs))
            << qPrintable(output());
        EXPECT_EQ(headsUps(QStringLiteral("TrueToneSwitch")).value(n - 1), "Off: Not supported on this display");
        EXPECT_TRUE(QTest::qWaitFor([this] { return headsUpWindowVisible(); }, kStateLimitMs)) << "no heads-up";
        if (n == 1)
            screenshot(QStringLiteral("shortcut-refused-hud-dark.png"));
        QTest::qWait(500);
        EXPECT_FALSE(displayColourServiceRuns()) << "a display without True Tone needs no service";
    }
    openPanel();
    QTest::qWait(400);
    screenshot(QStringLiteral("shortcut-refused-row-dark.png"));
    EXPECT_FALSE(displayColourServiceRuns());
}
