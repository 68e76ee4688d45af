#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/core/helper/XPCManager.h"
#include "Zel_Varnis/preferences/GeneralViewController.h"
#include "platform/desktop/Shortcut.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/integration/tray/TrayPanelFixture.h"
#include "tests/support/Legibility.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <xcb/xcb.h>

using namespace zv;

namespace {

using test::displayColourServiceRuns;
using test::kTrayShown;
using test::TrayPanelTest;

TEST_F(TrayPanelTest, TrayClickOpensThePanelAndAClickElsewhereClosesIt) {
    startTray();
    startApplication(false);
    expectReadableTrayIcon();
    openAndClose(QStringLiteral("tray-panel-light.png"), false);
    // Again: the icon still opens it after it was closed.
    openAndClose(QStringLiteral("tray-panel-light-again.png"));
}

TEST_F(TrayPanelTest, DarkAppearance) {
    startTray(true);
    startApplication(true);
    expectReadableTrayIcon();
    openAndClose(QStringLiteral("tray-panel-dark.png"), true);
}

// A tray keeps its own shade whatever the colour scheme: the icon stands out
// on a light tray in the dark scheme and on a dark tray in the light one.
struct TrayAndScheme {
    bool darkTray;
    bool darkScheme;
    const char* name;
};

class TrayIconOnEitherShade : public TrayPanelTest, public ::testing::WithParamInterface<TrayAndScheme> {};

TEST_P(TrayIconOnEitherShade, TheIconStandsOutFromTheTray) {
    startTray(GetParam().darkTray);
    startApplication(GetParam().darkScheme);
    expectReadableTrayIcon();
    screenshot(QStringLiteral("tray-icon-%1.png").arg(QString::fromLatin1(GetParam().name)));
}

INSTANTIATE_TEST_SUITE_P(Shades, TrayIconOnEitherShade,
                         ::testing::Values(TrayAndScheme{false, true, "LightTrayDarkScheme"},
                                           TrayAndScheme{true, false, "DarkTrayLightScheme"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayPanelTest, QuitInThePanelEndsTheApplicationCleanly) {
    startTray();
    startApplication(false);
    openPanel();
    // The Quit button sits at the right end of the bottom bar.
    const QRect panel = panelFrame();
    ASSERT_FALSE(panel.isEmpty());
    session.click({panel.right() - 31, panel.bottom() - 29});
    ASSERT_TRUE(app().waitForFinished(10000)) << qPrintable(output());
    EXPECT_EQ(app().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app().exitCode(), 0) << qPrintable(output());
}

TEST_F(TrayPanelTest, ARightClickOnARowChangesNothingWhereALeftClickActs) {
    startTray();
    startApplication(false);
    openPanel();
    QTest::qWait(400);
    const QRect panel = panelFrame();
    ASSERT_FALSE(panel.isEmpty());
    // The title of the second row, "Hide Desktop Icons" (rows are 60 high):
    // every toggle counts itself in the application's settings.
    const QPoint title(panel.x() + 120, panel.y() + 90);
    const QString settings = session.preferencesDirectory() + QStringLiteral("/studio.mornvale.ZelVarnis.plist");
    const auto stored = [&settings] {
        QFile file(settings);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = stored();
    for (const int button : {3, 2})
        session.click(title, button);
    QTest::qWait(800);
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(stored(), before) << "a right or middle click toggled a switch";
    session.click(title);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored() != before; }, kStateLimitMs)) << "the left click acts";
}

TEST_F(TrayPanelTest, LockScreenClosesThePanelAndAsksTheDesktopToLock) {
    startTray();
    showFirstInThePanel(QStringLiteral("LockScreenSwitch"));
    startApplication(false);
    openPanel();
    clickFirstToggle();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, kStateLimitMs)) << "the panel stayed over the lock";
    EXPECT_TRUE(QTest::qWaitFor([this] { return session.desktopActions().contains(QStringLiteral("lock-screen")); },
                                kStateLimitMs))
        << qPrintable(output());
    EXPECT_EQ(app().state(), QProcess::Running);
}

TEST_F(TrayPanelTest, WithoutATrayABarAtTheTopHoldsTheIcon) {
    startApplication(false, "Status item shown in the stand-in bar");
    openAndClose(QStringLiteral("bar-panel-light.png"));
}

TEST_F(TrayPanelTest, ASecondLaunchReopensTheRunningOneAndEnds) {
    startTray();
    startApplication(false);
    QProcess second;
    second.setProcessEnvironment(applicationEnvironment());
    second.start(QString::fromUtf8(ZV_APP_EXECUTABLE), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return windowVisible(QStringLiteral("^Preferences$")); }, kStateLimitMs));
    EXPECT_EQ(app().state(), QProcess::Running);
}

// Every switch on an 800-pixel-high screen: the panel is taller than the room
// below the tray, so its rows scroll (with a scroll bar that says so) while
// its own buttons stay in view: Preferences opens from the bottom bar at once.
TEST_F(TrayPanelTest, WithEverySwitchThePanelsOwnButtonsStayInViewAndTheRowsScroll) {
    startTray();
    startApplication(false);
    ASSERT_TRUE(test::stopOnceSwitchesStored(session)) << qPrintable(output());
    {
        test::StoredSwitches stored(session);
        ASSERT_TRUE(stored.context) << qPrintable(stored.error);
        ASSERT_EQ(stored.rows.size(), 24u);
        for (SwitchDescriptor& row : stored.rows)
            row.setEnabled(true);
        ASSERT_FALSE(stored.context->save());
    }
    startApplication(false);
    openPanel();
    const QRect panel = shownPanelFrame();
    ASSERT_FALSE(panel.isEmpty());
    QTest::qWait(400);
    screenshot(QStringLiteral("panel-every-switch.png"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(panel.bottom(), screen.bottom()) << "the panel runs off the screen";
    EXPECT_GT(panel.width(), 340) << "no scroll bar beside the rows";
    // The bottom bar's Preferences button, at the panel's bottom left.
    session.click({panel.left() + 32, panel.bottom() - 29});
    EXPECT_TRUE(QTest::qWaitFor([this] { return windowVisible(QStringLiteral("^Preferences$")); }, kStateLimitMs))
        << "the bottom bar is not where the panel ends";
}

// The preferences window of the running application, driven with xdotool as a
// user would: toolbar items, the shortcut recorder and drag and drop.
class PreferencesWindowXvfbTest : public TrayPanelTest {
protected:
    // A second launch brings the running one's preferences forward, on General.
    QRect openPreferences() {
        QProcess second;
        second.setProcessEnvironment(applicationEnvironment());
        second.start(QString::fromUtf8(ZV_APP_EXECUTABLE), {});
        EXPECT_TRUE(second.waitForFinished(10000));
        EXPECT_TRUE(QTest::qWaitFor([this] { return preferencesVisible(); }, kStateLimitMs)) << qPrintable(output());
        return preferencesFrame();
    }
    bool preferencesVisible() { return windowVisible(QStringLiteral("^Preferences$")); }
    // Waits until the Preferences window holds the keyboard.
    bool preferencesTookTheFocus() {
        const QString window = session
                                   .findWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                 QStringLiteral("^Preferences$")})
                                   .value(0);
        return QTest::qWaitFor(
            [&] {
                return xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) == window;
            },
            kStateLimitMs);
    }
    QRect preferencesFrame() {
        return session.largestWindow(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Preferences$")});
    }
    void click(QPoint point) {
        session.click(point);
        QTest::qWait(300);
    }

    // Toolbar items are 84 points wide from the window's left edge; the pane
    // below decides the window's height.
    QPoint toolbarItem(int item) {
        const QRect frame = preferencesFrame();
        return {frame.left() + 6 + 85 * item + 42, frame.top() + 14};
    }
    QRect showPane(int item, int paneWidth) {
        click(toolbarItem(item));
        EXPECT_TRUE(QTest::qWaitFor([&] { return preferencesFrame().width() == paneWidth; }, kStateLimitMs));
        return preferencesFrame();
    }

    // Closes the window as its title bar's close button does.
    void closePreferences() {
        const QString id = session
                               .findWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                             QStringLiteral("^Preferences$")})
                               .value(0);
        if (id.isEmpty())
            screenshot(QStringLiteral("no-preferences-to-close.png"));
        ASSERT_FALSE(id.isEmpty()) << "no Preferences window to close; visible: "
                                   << qPrintable(session
                                                     .findWindows({QStringLiteral("--onlyvisible"),
                                                                   QStringLiteral("--name"), QStringLiteral(".")})
                                                     .join(QLatin1Char(' ')))
                                   << "\n"
                                   << qPrintable(output());
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        const auto atom = [connection](const char* name) {
            xcb_intern_atom_reply_t* reply =
                xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, strlen(name), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return value;
        };
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id.toUInt();
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // A round trip before the connection goes: a request only flushed can
        // be dropped with it when the server is busy, and the close never comes.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        xcb_disconnect(connection);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !preferencesVisible(); }, kStateLimitMs))
            << "Preferences still open after its close request\n"
            << qPrintable(output());
    }

    // Clicks a recorder and waits until it records: keys typed before would go elsewhere.
    void startRecording(QPoint recorder) {
        click(recorder);
        ASSERT_TRUE(QTest::qWaitFor([] { return keyboardGrabbed(); }, kStateLimitMs)) << "the recorder did not start";
    }

    // The application's windows on screen (a sheet is one of them).
    qsizetype applicationWindows() {
        return session
            .findWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(app().processId())})
            .size();
    }

    // The Shortcuts pane's recorder of a row (rows of 50 points under a 20-point margin).
    static QPoint recorderOfRow(const QRect& frame, int toolbarHeight, int row) {
        return {frame.left() + 422, frame.top() + toolbarHeight + 46 + 50 * row};
    }

    std::optional<bool> desktopIconsCreated() {
        PreferencesStore store(session.preferencesDirectory());
        const QVariant value = store.domain(QStringLiteral("com.apple.finder"))->value(QStringLiteral("CreateDesktop"));
        return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
    }

    QImage grabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    // Opens Preferences, shows General, Customize and Shortcuts with a
    // screenshot of each, and answers where the Shortcuts pane's recorder of the row is.
    QPoint recorderOfRowThroughEveryPane(const QString& appearance, int row) {
        openPreferences();
        screenshot(QStringLiteral("preferences-general-%1.png").arg(appearance));
        click(toolbarItem(3));
        screenshot(QStringLiteral("preferences-about-%1.png").arg(appearance));
        const int toolbarHeight = showPane(1, kCustomizePaneWidth).height() - kCustomizePaneHeight;
        screenshot(QStringLiteral("preferences-customize-%1.png").arg(appearance));
        const QRect shortcuts = showPane(2, kShortcutsPaneWidth);
        screenshot(QStringLiteral("preferences-shortcuts-%1.png").arg(appearance));
        return recorderOfRow(shortcuts, toolbarHeight, row);
    }

    // Ctrl+Alt+D (key code 40 on Xvfb's US layout) on Hide Desktop Icons,
    // stored between a first run and the next.
    void bindHideDesktopIconsToCtrlAltD() {
        startApplication(false);
        ASSERT_TRUE(test::stopOnceSwitchesStored(session)) << qPrintable(output());
        test::StoredSwitches stored(session);
        ASSERT_TRUE(stored.context) << qPrintable(stored.error);
        Shortcut shortcut{40, Shortcut::kControl | Shortcut::kOption, QStringLiteral("d"), QStringLiteral("d")};
        bool found = false;
        for (SwitchDescriptor& row : stored.rows)
            if (row.switchClassName() == QStringLiteral("HideDesktopIconSwitch")) {
                row.setEnabled(true);
                row.setShortcut(shortcut.dictionary());
                found = true;
            }
        ASSERT_TRUE(found) << "no Hide Desktop Icons row to bind";
        ASSERT_FALSE(stored.context->save());
    }

    static constexpr int kGeneralPaneHeight = GeneralViewController::kHeight;
    static constexpr int kCustomizePaneWidth = 700, kCustomizePaneHeight = 460;
    static constexpr int kShortcutsPaneWidth = 560;
};

// Preferences with the keyboard alone, as a user without a mouse: every pane
// by Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp; a shortcut
// recorded with Tab and Space; another switch's settings opened in Customize.
TEST_F(PreferencesWindowXvfbTest, EveryPaneAShortcutAndAnotherSwitchsSettingsWithTheKeyboardAlone) {
    startTray();
    startApplication(false);
    openPreferences();
    ASSERT_TRUE(preferencesTookTheFocus()) << "Preferences never took the focus";
    const int toolbar = preferencesFrame().height() - kGeneralPaneHeight;
    // Panes told apart by their sizes: General, Customize, Shortcuts, About.
    const QSize general(GeneralViewController::kWidth, toolbar + kGeneralPaneHeight),
        customize(kCustomizePaneWidth, toolbar + kCustomizePaneHeight),
        shortcuts(kShortcutsPaneWidth, toolbar + kCustomizePaneHeight), about(540, toolbar + kCustomizePaneHeight);
    const auto press = [&](const char* keys, QSize pane) {
        xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
        EXPECT_TRUE(QTest::qWaitFor([&] { return preferencesFrame().size() == pane; }, kStateLimitMs))
            << keys << " left " << preferencesFrame().width() << "x" << preferencesFrame().height();
    };
    press("ctrl+Tab", customize);
    press("ctrl+Tab", shortcuts);
    press("ctrl+Tab", about);
    press("ctrl+Tab", general);
    press("ctrl+shift+Tab", about);
    press("ctrl+Next", general);
    press("ctrl+Next", customize);
    press("ctrl+Prior", general);
    press("ctrl+Prior", about);
    press("ctrl+Prior", shortcuts);
    screenshot(QStringLiteral("keyboard-shortcuts-pane.png"));

    // From the Shortcuts item: About, then the recorders of rows 0 and 1
    // (Hide Desktop Icons); Space starts recording.
    xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    QTest::qWait(300);
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(QTest::qWaitFor([] { return keyboardGrabbed(); }, kStateLimitMs)) << "Space started no recording";
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
    ASSERT_TRUE(QTest::qWaitFor([] { return !keyboardGrabbed(); }, kStateLimitMs)) << "the recording did not end";
    screenshot(QStringLiteral("keyboard-shortcut-recorded.png"));
    // Escape cancels a recording started from the keyboard too.
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(QTest::qWaitFor([] { return keyboardGrabbed(); }, kStateLimitMs));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(QTest::qWaitFor([] { return !keyboardGrabbed(); }, kStateLimitMs)) << "Escape kept recording";

    // Customize: the list, then down to Eject Disks (row 15) and into its
    // settings, whose add button opens a folder chooser.
    press("ctrl+Prior", customize);
    xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    QTest::qWait(300);
    for (int row = 0; row < 15; ++row)
        xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    QTest::qWait(300);
    screenshot(QStringLiteral("keyboard-customize-eject-settings.png"));
    const qsizetype windowsBefore = applicationWindows();
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return applicationWindows() > windowsBefore; }, kStateLimitMs))
        << "no folder chooser: the keyboard did not reach Eject Disks' settings";
    // Escape goes to the window with the focus: sent before the chooser has
    // it, it would close Preferences instead.
    const QString preferencesWindow =
        session
            .findWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Preferences$")})
            .value(0);
    ASSERT_FALSE(preferencesWindow.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString focus = xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
            return !focus.isEmpty() && focus != preferencesWindow;
        },
        kStateLimitMs))
        << "the folder chooser never took the focus";
    screenshot(QStringLiteral("keyboard-customize-eject-chooser.png"));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return applicationWindows() == windowsBefore; }, kStateLimitMs));
    closePreferences();

    // The shortcut recorded by keyboard works from anywhere.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
    EXPECT_TRUE(QTest::qWaitFor([this] { return desktopIconsCreated() == false; }, kStateLimitMs))
        << qPrintable(output());
}

TEST_F(PreferencesWindowXvfbTest, ARecordedShortcutFlipsItsSwitchFromAnywhereAfterPreferencesClose) {
    startTray();
    startApplication(false);
    // Row 1 of the catalogue is Hide Desktop Icons.
    const QPoint recorder = recorderOfRowThroughEveryPane(QStringLiteral("light"), 1);
    startRecording(recorder);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
    ASSERT_TRUE(QTest::qWaitFor([] { return !keyboardGrabbed(); }, kStateLimitMs)) << "the recording did not end";
    screenshot(QStringLiteral("preferences-shortcut-recorded.png"));
    EXPECT_FALSE(desktopIconsCreated().has_value()) << "recording must not run the switch";

    // The same combination for the next row reaches its recorder, not the
    // binding just made, and is refused.
    const qsizetype windowsBeforeSheet = applicationWindows();
    startRecording(recorder + QPoint(0, 50));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return output().contains(QLatin1String("already used by Hide Desktop Icons")); }, kStateLimitMs))
        << qPrintable(output());
    EXPECT_FALSE(desktopIconsCreated().has_value()) << "the refused combination must not run the switch";
    // The refusal is logged before its sheet is on screen. Until the sheet
    // holds the focus the recorder keeps the keyboard and a Return would go to
    // it; while the sheet is open the window ignores a request to close.
    ASSERT_TRUE(QTest::qWaitFor([] { return !keyboardGrabbed(); }, kStateLimitMs)) << "the sheet never took the focus";
    xdotool({QStringLiteral("key"), QStringLiteral("Return")}); // the sheet's OK
    ASSERT_TRUE(QTest::qWaitFor([&] { return applicationWindows() == windowsBeforeSheet; }, kStateLimitMs))
        << "the sheet stayed open";
    closePreferences();

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
    EXPECT_TRUE(QTest::qWaitFor([this] { return desktopIconsCreated() == false; }, kStateLimitMs))
        << qPrintable(output());
    EXPECT_TRUE(QTest::qWaitFor([this] { return headsUpWindowVisible(); }, kStateLimitMs));
    screenshot(QStringLiteral("preferences-shortcut-hud.png"));
    EXPECT_EQ(app().state(), QProcess::Running) << "closing Preferences must not quit";
}

// Our own window holding the focus must not cost a press: each of four
// presses flips the switch, two while Preferences has the keyboard and two
// after it closed.
TEST_F(PreferencesWindowXvfbTest, AShortcutWorksOnEveryPressWhilePreferencesHasTheFocusAndAfterItCloses) {
    startTray();
    bindHideDesktopIconsToCtrlAltD();
    startApplication(false);
    openPreferences();
    ASSERT_TRUE(preferencesTookTheFocus()) << "Preferences never took the focus";
    const auto pressAndExpect = [&](bool created, const char* when) {
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return desktopIconsCreated() == created; }, kStateLimitMs))
            << when << "\n"
            << qPrintable(output());
    };
    pressAndExpect(false, "first press with Preferences focused");
    pressAndExpect(true, "second press with Preferences focused");
    closePreferences();
    pressAndExpect(false, "first press after Preferences closed");
    pressAndExpect(true, "second press after Preferences closed");
}

// The open panel holds the keyboard: a bound combination pressed there still
// flips its switch, with its heads-up, and the panel's row follows.
TEST_F(PreferencesWindowXvfbTest, AShortcutPressedWhileThePanelIsOpenFlipsItsSwitch) {
    startTray();
    showFirstInThePanel(QStringLiteral("HideDesktopIconSwitch"));
    bindHideDesktopIconsToCtrlAltD();
    startApplication(false);
    openPanel();
    ASSERT_TRUE(QTest::qWaitFor([] { return keyboardGrabbed(); }, kStateLimitMs))
        << "the open panel holds the keyboard";
    // The first row's toggle: grey while off, in the accent colour once on.
    const QRect toggle(firstToggle(shownPanelFrame()) - QPoint(20, 10), QSize(40, 20));
    const auto toggleShowsOn = [&] {
        const QImage image = session.grab(toggle);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).hsvSaturation() > 120)
                    return true;
        return false;
    };
    ASSERT_FALSE(toggleShowsOn());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
    EXPECT_TRUE(QTest::qWaitFor([this] { return desktopIconsCreated() == false; }, kStateLimitMs))
        << qPrintable(output());
    EXPECT_TRUE(QTest::qWaitFor([this] { return headsUpWindowVisible(); }, kStateLimitMs)) << "no heads-up";
    EXPECT_TRUE(QTest::qWaitFor(toggleShowsOn, kStateLimitMs)) << "the open panel's row did not follow";
    // Not a frame of the toggle's slide: the row stays on.
    QTest::qWait(700);
    EXPECT_TRUE(toggleShowsOn()) << "the row went back off";
    screenshot(QStringLiteral("panel-open-shortcut-hud.png"));
    EXPECT_TRUE(panelVisible()) << "the panel stays open";
    // Another key is still the panel's own: Escape closes it.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, kStateLimitMs));
}

// The desktop turns dark and light again while Preferences is open: the
// Customize rows, the About pane and the heads-up of a shortcut all come in
// the colours of the moment (screenshots preferences-*-live-*.png and
// hud-live-*.png in the build folder).
TEST_F(PreferencesWindowXvfbTest, PreferencesAndTheHeadsUpFollowALiveChangeOfAppearance) {
    startTray();
    bindHideDesktopIconsToCtrlAltD();
    startApplication(false);
    openPreferences();
    const QRect customize = showPane(1, kCustomizePaneWidth);
    const int toolbarHeight = customize.height() - kCustomizePaneHeight;
    // The names of the list's rows 1 to 4 (row 0 is selected), right of their boxes and icons.
    const QRect names(customize.left() + 100, customize.top() + toolbarHeight + 21 + 50, 150, 200);
    // The pane's plate, beside the list.
    const QPoint plate(customize.left() + 500, customize.bottom() - 10);
    PreferencesStore store(session.preferencesDirectory());
    for (const bool dark : {true, false}) {
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(suffix.toStdString());
        if (dark)
            store.globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
        else
            store.globalDomain()->removeValue(QStringLiteral("AppleInterfaceStyle"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const int grey = qGray(session.grab(QRect(plate, QSize(1, 1))).pixel(0, 0));
                return dark ? grey < 90 : grey > 170;
            },
            kStateLimitMs))
            << "the window did not follow";
        QTest::qWait(300);
        screenshot(QStringLiteral("preferences-customize-live-%1.png").arg(suffix));
        const QImage rows = session.grab(names);
        EXPECT_GT(test::textContrast(rows, rows.rect()), 100) << "the row names are lost on the plate";

        click(toolbarItem(3));
        QTest::qWait(500);
        screenshot(QStringLiteral("preferences-about-live-%1.png").arg(suffix));
        // The About pane in the colours of the moment: its plate, and its texts on it.
        const QImage about = session.grab(preferencesFrame().adjusted(0, toolbarHeight, 0, 0));
        const int aboutPlate = qGray(about.pixel(about.width() - 6, about.height() - 6));
        EXPECT_TRUE(dark ? aboutPlate < 90 : aboutPlate > 170) << "the About pane's plate is " << aboutPlate;
        EXPECT_GT(test::textContrast(about, about.rect()), 100) << "the About texts are lost on the plate";

        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
        QRect hud;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QString& window : session.findWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                                  QString::number(app().processId())})) {
                    const QRect frame = session.geometryOf(window);
                    if (frame.width() >= 190 && frame.width() <= 260 && frame.height() >= 40 && frame.height() <= 80)
                        hud = frame;
                }
                return !hud.isEmpty();
            },
            kStateLimitMs));
        QTest::qWait(300);
        screenshot(QStringLiteral("hud-live-%1.png").arg(suffix));
        const QImage message = session.grab(hud);
        EXPECT_GT(test::textContrast(message, message.rect().adjusted(4, 4, -4, -4)), 100) << "the message is lost";
        // Its edge against the black screen around it.
        EXPECT_GT(qGray(message.pixel(0, message.height() / 2)), 50) << "the edge is lost on the dark screen";
        EXPECT_TRUE(QTest::qWaitFor([&] { return session.grab(hud) != message; }, kStateLimitMs))
            << "the message stayed";

        click(toolbarItem(1));
        QTest::qWait(400);
    }
}

TEST_F(PreferencesWindowXvfbTest, ACombinationAnotherProgramHoldsIsRefusedWithASheet) {
    startTray(true);
    startApplication(true);
    // Another X client holds Ctrl+Alt+J (key code 44 on Xvfb's US layout), with
    // and without the lock modifiers.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    for (const int locks : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2})
        xcb_grab_key(other, 1, root, std::uint16_t(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | locks), 44,
                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_flush(other);

    startRecording(recorderOfRowThroughEveryPane(QStringLiteral("dark"), 1));
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+j")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+j")});
    const bool refused = QTest::qWaitFor(
        [this] { return output().contains(QLatin1String("Shortcut Ctrl+Alt+J refused")); }, kStateLimitMs);
    EXPECT_TRUE(refused) << qPrintable(output());
    QTest::qWait(300);
    screenshot(QStringLiteral("preferences-shortcuts-dark-refused.png"));
    xcb_disconnect(other);
}

TEST_F(PreferencesWindowXvfbTest, DraggingARowInCustomizeReordersThePanel) {
    startTray();
    startApplication(false);
    // The panel's rows before: 340 x 60 each from its top.
    const auto panelRows = [this] {
        clickTrayIcon();
        EXPECT_TRUE(QTest::qWaitFor([this] { return panelVisible(); }, kStateLimitMs));
        QTest::qWait(600);
        const QRect panel = panelFrame();
        const QImage screen = grabScreen();
        std::vector<QImage> rows;
        for (int row = 0; row < 8; ++row)
            rows.push_back(screen.copy(panel.left(), panel.top() + 60 * row, 340, 60));
        click({200, 700});
        EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, kStateLimitMs));
        return rows;
    };
    const std::vector<QImage> before = panelRows();
    ASSERT_NE(before[1], before[6]);

    const QRect general = openPreferences();
    const QRect customize = showPane(1, kCustomizePaneWidth);
    ASSERT_EQ(customize.top(), general.top()) << "the top edge stays where it was";
    const int toolbarHeight = customize.height() - kCustomizePaneHeight;
    // Hide Dock (row 6) by its handle into the gap above row 1.
    const int handleX = customize.left() + 282;
    const auto rowTop = [&](int row) { return customize.top() + toolbarHeight + 21 + 50 * row; };
    xdotool({QStringLiteral("mousemove"), QString::number(handleX), QString::number(rowTop(6) + 25),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int y : {rowTop(6) + 15, rowTop(5), rowTop(3), rowTop(1) + 8, rowTop(1) + 5}) {
        QTest::qWait(120);
        xdotool({QStringLiteral("mousemove"), QString::number(handleX), QString::number(y)});
    }
    QTest::qWait(200);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(500);
    screenshot(QStringLiteral("preferences-customize-dropped.png"));

    const std::vector<QImage> after = panelRows();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[6]);
    EXPECT_EQ(after[2], before[1]);
    EXPECT_EQ(after[7], before[7]);

    // Quitting with the preferences' rows alive ends cleanly.
    openPanel();
    const QRect panel = panelFrame();
    click({panel.right() - 31, panel.bottom() - 29});
    ASSERT_TRUE(app().state() == QProcess::NotRunning || app().waitForFinished(10000)) << qPrintable(output());
    EXPECT_EQ(app().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app().exitCode(), 0) << qPrintable(output());
}

// The dark-mode row's toggle turns the appearance key dark, and the open panel
// redraws in its dark colours.
TEST_F(TrayPanelTest, DarkModeToggleTurnsTheAppearanceDarkAndThePanelFollows) {
    // A desktop session, so that the desktop settings are followed.
    extraEnvironment_.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    startTray();
    startApplication(false);
    openPanel();
    const QRect panel = panelFrame();
    ASSERT_FALSE(panel.isEmpty());
    QTest::qWait(400);
    screenshot(QStringLiteral("darkmode-panel-light.png"));
    QScreen* screen = QGuiApplication::primaryScreen();
    const auto background = [&] {
        return screen->grabWindow(0).toImage().pixelColor(panel.left() + 4, panel.top() + 90).lightness();
    };
    const int lightBackground = background();

    // The first row is Dark Mode; its toggle sits at the right end.
    session.click(firstToggle(panel));
    PreferencesStore store(session.preferencesDirectory());
    const auto style = [&] { return store.globalDomain()->value(QStringLiteral("AppleInterfaceStyle")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return style() == QVariant(QStringLiteral("Dark")); }, kStateLimitMs))
        << qPrintable(output());
    // The desktop's own setting followed (the schema comes with gsettings-desktop-schemas).
    const QString keyfile = session.home().filePath(QStringLiteral("config/glib-2.0/settings/keyfile"));
    const auto colorScheme = [&] {
        QFile file(keyfile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return colorScheme().contains(QStringLiteral("color-scheme='prefer-dark'")); },
                                kStateLimitMs))
        << qPrintable(colorScheme());
    ASSERT_TRUE(QTest::qWaitFor([&] { return background() < lightBackground - 60; }, kStateLimitMs));
    QTest::qWait(800);
    screenshot(QStringLiteral("darkmode-panel-dark.png"));
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(app().state(), QProcess::Running);
}

// Ten clicks on the Dark Mode row, each writing two domains: the writes and
// their syncs happen on the writer's thread, none on the main thread (every
// one of them used to).
TEST_F(TrayPanelTest, TenTogglesSyncNothingOnTheMainThread) {
    if (test::SyncTrace::strace().isEmpty())
        GTEST_SKIP() << "strace is not installed";
    startTray();
    startApplication(false);
    // The first start registers the helper's rights a second after launch,
    // once per installation: that write is the start's, not a toggle's.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QDirIterator files(session.home().path(), {QStringLiteral("authorization.plist")}, QDir::Files,
                               QDirIterator::Subdirectories);
            return files.hasNext();
        },
        kStateLimitMs));
    openPanel();
    PreferencesStore store(session.preferencesDirectory());
    const auto dark = [&] {
        return store.globalDomain()->value(QStringLiteral("AppleInterfaceStyle")) == QVariant(QStringLiteral("Dark"));
    };
    test::SyncTrace trace;
    ASSERT_TRUE(trace.start(app().processId(), session.home().filePath(QStringLiteral("syncs.log"))));
    for (int click = 0; click < 10; ++click) {
        if (!panelVisible())
            openPanel();
        const bool wasDark = dark();
        clickFirstToggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dark() != wasDark; }, kStateLimitMs))
            << "click " << click << " was not written\n"
            << qPrintable(output());
    }
    trace.stop();
    EXPECT_EQ(trace.calls(app().processId()), 0);
    EXPECT_GE(trace.calls(), 10) << "the trace saw the writes' syncs";
}

// Do Not Disturb from the panel in a desktop session: the desktop's own
// banners setting follows within a second, and the application answers the
// next click meanwhile. (Its simulated Control Center writes back into the
// domain it observes; that write used to freeze the application for seconds.)
TEST_F(TrayPanelTest, DoNotDisturbFromThePanelReachesTheDesktopAtOnceAndTheNextClickIsAnswered) {
    extraEnvironment_.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    startTray();
    showFirstInThePanel(QStringLiteral("DoNotDisturbSwitch"));
    startApplication(false);
    const QString keyfile = session.home().filePath(QStringLiteral("config/glib-2.0/settings/keyfile"));
    const auto desktopSettings = [&] {
        QFile file(keyfile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    openPanel();
    const QRect panel = panelFrame();
    ASSERT_FALSE(panel.isEmpty());
    QTest::qWait(400);

    QElapsedTimer sinceClick;
    sinceClick.start();
    session.click(firstToggle(panel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktopSettings().contains(QStringLiteral("show-banners=false")); },
                                kStateLimitMs))
        << qPrintable(desktopSettings()) << qPrintable(output());
    EXPECT_LT(sinceClick.elapsed(), 1000) << "the banners followed late";
    // The switch closes the panel before it clicks; the tray icon opens it again at once.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, kStateLimitMs));
    QElapsedTimer sinceReopen;
    sinceReopen.start();
    clickTrayIcon();
    EXPECT_TRUE(QTest::qWaitFor([this] { return panelVisible(); }, kStateLimitMs));
    EXPECT_LT(sinceReopen.elapsed(), 1000) << "the application did not answer the click";
    EXPECT_EQ(app().state(), QProcess::Running);
}

// Outside a desktop with a night light of its own, the display-colour service
// runs only while Night Shift is used: start-up and the panel leave it alone,
// a click on the row's toggle starts it, it quits once idle (here after 2 s)
// and the next click starts it again.
TEST_F(TrayPanelTest, TheDisplayColourServiceRunsOnlyWhileNightShiftIsUsed) {
    startTray();
    showFirstInThePanel(QStringLiteral("NightShiftSwitchItem"));
    extraEnvironment_.insert(QLatin1String(XPCManager::kIdleTimeoutVariable), QStringLiteral("2"));
    startApplication(false);
    const qint64 pid = app().processId();
    const auto serviceRuns = [pid] { return displayColourServiceRuns(pid); };

    QTest::qWait(1500); // the panel is made ready after the icon's first paint
    EXPECT_FALSE(serviceRuns()) << "start-up starts no service";
    openPanel();
    const QRect panel = shownPanelFrame();
    ASSERT_FALSE(panel.isEmpty()) << "the panel shows";
    QTest::qWait(500);
    EXPECT_FALSE(serviceRuns()) << "opening the panel starts no service";

    // The first row is Night Shift.
    for (int click = 0; click < 2; ++click) {
        session.click(firstToggle(panel));
        EXPECT_TRUE(QTest::qWaitFor(serviceRuns, kStateLimitMs)) << "the click starts the service";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !serviceRuns(); }, kStateLimitMs)) << "idle, the service quits";
        EXPECT_TRUE(panelVisible());
    }
    EXPECT_EQ(app().state(), QProcess::Running) << qPrintable(output());
}

// On GNOME the application reads and sets the desktop's night light itself:
// the clicks reach the desktop and no service is started for them.
TEST_F(TrayPanelTest, NightShiftOnGnomeNeedsNoService) {
    startTray();
    showFirstInThePanel(QStringLiteral("NightShiftSwitchItem"));
    extraEnvironment_.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    startApplication(false);
    const qint64 pid = app().processId();
    const QString keyfile = session.home().filePath(QStringLiteral("config/glib-2.0/settings/keyfile"));
    const auto nightLight = [&](bool on) {
        QFile file(keyfile);
        return file.open(QIODevice::ReadOnly) &&
               file.readAll().contains(on ? "night-light-enabled=true" : "night-light-enabled=false");
    };

    QTest::qWait(1500); // the panel is made ready after the icon's first paint
    openPanel();
    const QRect panel = shownPanelFrame();
    ASSERT_FALSE(panel.isEmpty()) << "the panel shows";
    QTest::qWait(500);
    for (const bool on : {true, false}) {
        session.click(firstToggle(panel));
        EXPECT_TRUE(QTest::qWaitFor([&] { return nightLight(on); }, kStateLimitMs))
            << "the desktop's night light follows";
        EXPECT_FALSE(displayColourServiceRuns(pid));
        EXPECT_TRUE(panelVisible());
    }
    EXPECT_EQ(app().state(), QProcess::Running) << qPrintable(output());
}

} // namespace
