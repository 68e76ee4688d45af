// Night Shift in the running application on a GNOME-like session: the
// desktop's night light keys in GSettings' key file, changed with the
// gsettings tool as the desktop's settings would, and the row clicked in the
// open panel.

#include "tests/integration/tray/TrayPanelFixture.h"

#include <QStandardPaths>
#include <cmath>

using namespace zv;

namespace {

const char* const kSchema = "org.gnome.settings-daemon.plugins.color";

class NightShiftDesktop : public test::TrayPanelTest {
protected:
    void SetUp() override {
        test::TrayPanelTest::SetUp();
        if (IsSkipped())
            return;
        if (!QFile::exists(QStringLiteral("/usr/share/glib-2.0/schemas/%1.gschema.xml").arg(kSchema)) ||
            QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            GTEST_SKIP() << "the colour plugin's schema or gsettings is not installed";
        extraEnvironment_.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    }

    // The gsettings tool on the application's key file.
    QString gsettings(const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(applicationEnvironment());
        tool.start(QStringLiteral("gsettings"), arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    struct Keys {
        QString enabled, automatic, from, to;
        friend bool operator==(const Keys&, const Keys&) = default;
    };
    void set(const Keys& keys) {
        gsettings({"set", kSchema, "night-light-schedule-from", keys.from});
        gsettings({"set", kSchema, "night-light-schedule-to", keys.to});
        gsettings({"set", kSchema, "night-light-schedule-automatic", keys.automatic});
        gsettings({"set", kSchema, "night-light-enabled", keys.enabled});
    }
    Keys keys() {
        return {gsettings({"get", kSchema, "night-light-enabled"}),
                gsettings({"get", kSchema, "night-light-schedule-automatic"}),
                gsettings({"get", kSchema, "night-light-schedule-from"}),
                gsettings({"get", kSchema, "night-light-schedule-to"})};
    }
    static std::string describe(const Keys& keys) {
        return QStringLiteral("enabled %1 automatic %2 from %3 to %4")
            .arg(keys.enabled, keys.automatic, keys.from, keys.to)
            .toStdString();
    }
    static QString hourNow(double plus) {
        const QTime now = QTime::currentTime();
        return QString::number(std::fmod(now.hour() + now.minute() / 60.0 + plus + 24, 24), 'f', 2);
    }

    // The first row's toggle: grey while off, in the accent colour once on.
    bool rowShowsOn() {
        const QRect toggle(firstToggle(shownPanelFrame()) - QPoint(20, 10), QSize(40, 20));
        const QImage image = session.grab(toggle);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).hsvSaturation() > 120)
                    return true;
        return false;
    }
    bool rowBecomes(bool on) {
        // Past a frame of the toggle's slide: the row stays so.
        return QTest::qWaitFor([&] { return rowShowsOn() == on; }, kStateLimitMs) && (QTest::qWait(800), true) &&
               rowShowsOn() == on;
    }
    void closePanel() {
        session.click({200, 700});
        ASSERT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, kStateLimitMs));
    }
};

} // namespace

// The application sees the automatic schedule first; the user then picks
// manual hours and turns the night light off in the desktop. A click on and
// a click off leave exactly the user's keys.
TEST_F(NightShiftDesktop, OnAndOffGiveBackTheUsersManualHoursAfterTheAppSawTheAutomaticSchedule) {
    startTray();
    showFirstInThePanel(QStringLiteral("NightShiftSwitchItem"));
    set({"true", "true", hourNow(2), hourNow(4)});
    startApplication(false);
    openPanel();
    EXPECT_TRUE(rowBecomes(true)) << "the automatic schedule shows on";
    closePanel();

    const Keys own{"false", "false", "22.0", "6.5"};
    set(own);
    ASSERT_EQ(keys(), own);
    openPanel();
    EXPECT_TRUE(rowBecomes(false));
    screenshot(QStringLiteral("night-shift-manual-off.png"));
    session.click(firstToggle(shownPanelFrame()));
    EXPECT_TRUE(rowBecomes(true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return keys().enabled == "true"; }, kStateLimitMs));
    session.click(firstToggle(shownPanelFrame()));
    EXPECT_TRUE(rowBecomes(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return keys() == own; }, kStateLimitMs)) << describe(keys());
    QTest::qWait(500);
    EXPECT_EQ(keys(), own) << describe(keys());
    closePanel();
}

// The user's own manual hours hold now and the night light tints. Off, on,
// off: the row follows every click and the keys stay exactly as the user set
// them; without a colour daemon the application remembers that the evening
// is off, also after a restart.
TEST_F(NightShiftDesktop, OffOfTheUsersEveningKeepsTheirScheduleAcrossARestart) {
    startTray();
    showFirstInThePanel(QStringLiteral("NightShiftSwitchItem"));
    set({"true", "false", hourNow(-1), hourNow(3)});
    const Keys own = keys();
    startApplication(true);
    openPanel();
    ASSERT_TRUE(rowBecomes(true)) << "the user's own evening tints";
    for (const bool on : {false, true, false}) {
        session.click(firstToggle(shownPanelFrame()));
        EXPECT_TRUE(rowBecomes(on));
        EXPECT_EQ(keys(), own) << describe(keys());
    }
    screenshot(QStringLiteral("night-shift-evening-off-dark.png"));
    closePanel();

    ASSERT_TRUE(session.stopApplication());
    startApplication(false);
    openPanel();
    EXPECT_TRUE(rowBecomes(false)) << "still off tonight after a restart";
    screenshot(QStringLiteral("night-shift-evening-off-after-restart.png"));
    EXPECT_EQ(keys(), own) << describe(keys());
    closePanel();
}
