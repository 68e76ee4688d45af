// Where the running application's panel opens and stays, under Xvfb with a
// tray host: with every switch enabled it is taller than the screen, and the
// screen shrinks under it. And Night Shift from the panel on a GNOME-like
// session (desktop settings in a key file, a private session bus).

#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RandrTestScreen.h"
#include "tests/support/StoredSwitches.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace zv;

namespace {

class PanelPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString reason = session.unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << qPrintable(reason);
        ASSERT_TRUE(session.startTray()) << "the tray host did not come up";
    }

    // A later launch (no welcome window) with the given switches first in the
    // panel, or every switch: the store is edited between a first run that
    // creates it and the next one.
    void startWith(const QStringList& firstClasses, bool everySwitch = false) {
        PreferencesStore store(session.preferencesDirectory());
        UserDefaults defaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true);
        defaults.set(QStringLiteral("firstLaunch"), true);
        defaults.set(QStringLiteral("update-feed-base-url"), QStringLiteral("http://127.0.0.1:9/"));
        ASSERT_TRUE(launch());
        ASSERT_TRUE(test::stopOnceSwitchesStored(session)) << qPrintable(session.output());
        {
            test::StoredSwitches stored(session);
            ASSERT_TRUE(stored.context) << qPrintable(stored.error);
            for (SwitchDescriptor& row : stored.rows) {
                const qsizetype first = firstClasses.indexOf(row.switchClassName());
                if (first >= 0) {
                    row.setEnabled(true);
                    row.setSortWeight(-100 + first);
                } else if (everySwitch) {
                    row.setEnabled(true);
                }
            }
            ASSERT_FALSE(stored.context->save());
        }
        ASSERT_TRUE(launch());
    }
    bool launch() {
        QProcessEnvironment environment = session.applicationEnvironment();
        environment.insert(extraEnvironment);
        return session.startApplication(QString::fromUtf8(ZV_APP_EXECUTABLE),
                                        QStringLiteral("Status item shown in the system tray"), environment);
    }

    bool panelVisible() { return session.windowVisible(QStringLiteral("ZelVarnis Panel")); }
    QRect panelFrame() {
        return session.largestWindow(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("ZelVarnis Panel")});
    }
    // The icon itself: the application's small window inside the tray.
    QRect iconFrame() {
        QRect icon;
        for (const QString& window : session.findWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                          QString::number(session.application().processId())})) {
            const QRect frame = session.geometryOf(window);
            if (!frame.isEmpty() && frame.width() <= 48 && frame.height() <= 48)
                icon = frame;
        }
        return icon;
    }
    void openPanel() {
        ASSERT_TRUE(session.clickTrayIcon());
        ASSERT_TRUE(QTest::qWaitFor([this] { return panelVisible(); }, 10000)) << qPrintable(session.output());
        QTest::qWait(400); // drawn
    }
    // Every toggle counts itself in the application's settings.
    QByteArray settings() {
        QFile file(session.preferencesDirectory() + QStringLiteral("/studio.mornvale.ZelVarnis.plist"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void screenshot(const QString& name) { EXPECT_TRUE(session.screenshot(name)) << qPrintable(name); }

    test::DesktopSession session;
    QProcessEnvironment extraEnvironment;
};

// Every switch makes the panel taller than the screen: it opens under the
// tray icon, as tall as the room there, and scrolls inside. A click on the
// icon closes it without touching a row, and it opens at the top again.
TEST_F(PanelPlacementTest, WithEverySwitchThePanelNeverCoversItsIconAndOpensAtTheTop) {
    startWith({}, true);
    openPanel();
    screenshot(QStringLiteral("tray-panel-every-switch.png"));
    const QRect icon = iconFrame();
    const QRect panel = panelFrame();
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_FALSE(panel.intersects(icon)) << "panel " << panel.y() << "+" << panel.height() << ", icon " << icon.y()
                                         << "+" << icon.height();
    EXPECT_LE(panel.bottom(), 799) << "on the screen";
    EXPECT_GT(panel.height(), 600) << "as tall as the room below the tray";

    const QRect firstRow(panel.topLeft(), QSize(panel.width(), 60));
    const QImage top = session.grab(firstRow);
    session.xdotool(
        {QStringLiteral("mousemove"), QString::number(panel.center().x()), QString::number(panel.center().y())});
    for (int i = 0; i < 8; ++i)
        session.xdotool({QStringLiteral("click"), QStringLiteral("5")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.grab(firstRow) != top; }, 3000)) << "the panel scrolls";

    const QByteArray before = settings();
    ASSERT_TRUE(session.clickTrayIcon());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, 5000)) << "the icon closes the panel";
    QTest::qWait(500);
    EXPECT_EQ(settings(), before) << "the click on the icon toggled a switch";

    session.click({200, 700}); // away from the panel, so no row is under the pointer
    openPanel();
    EXPECT_EQ(session.grab(QRect(panelFrame().topLeft(), QSize(panel.width(), 60))), top) << "opens at the top";
}

// The screen shrinks (xrandr on Xvfb) while the panel is open: the panel is
// wholly on the new screen, or closed.
TEST_F(PanelPlacementTest, WhenTheScreenShrinksTheOpenPanelStaysWhollyOnItOrCloses) {
    if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        GTEST_SKIP() << "xrandr is not installed";
    test::RandrTestScreen randr;
    ASSERT_TRUE(randr.isValid());
    ASSERT_TRUE(randr.addMode(1024, 640));
    startWith({}, true);
    openPanel();
    ASSERT_TRUE(test::RandrTestScreen::xrandr({"--output", "screen", "--mode", "1024x640"}));
    struct Restore {
        ~Restore() { test::RandrTestScreen::xrandr({"--output", "screen", "--mode", "1280x800"}); }
    } restore;

    const QRect screen(0, 0, 1024, 640);
    const auto settled = [&] { return !panelVisible() || screen.contains(panelFrame()); };
    EXPECT_TRUE(QTest::qWaitFor(settled, 5000));
    QTest::qWait(1000); // and it stays so
    screenshot(QStringLiteral("tray-panel-screen-shrunk.png"));
    EXPECT_TRUE(settled()) << "panel at " << panelFrame().x() << "," << panelFrame().y() << " " << panelFrame().width()
                           << "x" << panelFrame().height();
    if (panelVisible()) {
        EXPECT_FALSE(panelFrame().intersects(iconFrame()));
    }
    EXPECT_EQ(session.application().state(), QProcess::Running);
}

// Night Shift turned on from the panel on GNOME tints now: the night light
// is on, its automatic schedule (which would wait for sunset) is off, and the
// present time lies in its hours.
TEST_F(PanelPlacementTest, NightShiftFromThePanelTintsNowOnGnome) {
    if (!QFile::exists(
            QStringLiteral("/usr/share/glib-2.0/schemas/org.gnome.settings-daemon.plugins.color.gschema.xml")) ||
        QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        GTEST_SKIP() << "the colour plugin's schema or gsettings is not installed";
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << qPrintable(bus.error());
    extraEnvironment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    extraEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    const auto gsettings = [this](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = session.applicationEnvironment();
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("gsettings"), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    const QString schema = QStringLiteral("org.gnome.settings-daemon.plugins.color");
    const auto value = [&](const char* key) { return gsettings({QStringLiteral("get"), schema, key}); };

    startWith({QStringLiteral("NightShiftSwitchItem")});
    openPanel();
    const QRect panel = panelFrame();
    session.click({panel.right() - 38, panel.top() + 30}); // the first row's toggle
    EXPECT_TRUE(QTest::qWaitFor([&] { return value("night-light-enabled") == QStringLiteral("true"); }, 10000))
        << qPrintable(session.output());
    EXPECT_EQ(value("night-light-schedule-automatic").toStdString(), "false");
    double from = value("night-light-schedule-from").toDouble();
    double to = value("night-light-schedule-to").toDouble();
    const QTime now = QTime::currentTime();
    double hour = now.hour() + now.minute() / 60.0;
    // The desktop's rule: after from, up to and including to, across midnight.
    if (to <= from)
        to += 24;
    if (hour < from && hour < to)
        hour += 24;
    EXPECT_TRUE(hour > from && hour <= to) << from << " to " << to << " at " << hour;
    QTest::qWait(800); // the row redrawn
    screenshot(QStringLiteral("tray-panel-night-shift-on.png"));
    EXPECT_TRUE(panelVisible());
}

} // namespace
