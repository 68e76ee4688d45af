// Night Shift on the desktop's night light: the real service over GSettings
// with the key-file backend in a temporary folder and the colour plugin's
// schema installed from its package.

#include "Zel_Varnis/switches/display/NightShiftSwitchItem.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/integration/display-colour/DisplayColourFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>

using namespace zv;
using namespace zv::test;

namespace {

const char* const kSchema = "org.gnome.settings-daemon.plugins.color";

struct DesktopNightLightService : DisplayColourFixture {
    QTemporaryDir desktop;
    const QStringList variables{"GSETTINGS_BACKEND", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP", "XDG_DATA_DIRS"};
    QHash<QString, std::optional<QByteArray>> saved;

    void SetUp() override {
        if (!QFile::exists(QStringLiteral("/usr/share/glib-2.0/schemas/%1.gschema.xml").arg(kSchema)) ||
            QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            GTEST_SKIP() << "the colour plugin's schema or gsettings is not installed";
        for (const QString& name : variables)
            saved.insert(name, qEnvironmentVariableIsSet(name.toLatin1().constData())
                                   ? std::optional(qgetenv(name.toLatin1().constData()))
                                   : std::nullopt);
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", desktop.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    }
    void TearDown() override {
        manager.reset(); // the service goes before its environment
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().toLatin1().constData(), *it.value());
            else
                qunsetenv(it.key().toLatin1().constData());
        }
    }

    QString gsettings(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("gsettings"), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    void set(const char* key, const QString& value) { gsettings({"set", kSchema, key, value}); }
    void setDesktop(bool automatic, bool enabled) {
        set("night-light-schedule-automatic", automatic ? "true" : "false");
        set("night-light-enabled", enabled ? "true" : "false");
    }
    void setHours(double from, double to) {
        set("night-light-schedule-from", QString::number(from));
        set("night-light-schedule-to", QString::number(to));
    }
    QString desktopValue(const char* key) { return gsettings({"get", kSchema, key}); }
    double hours(const char* key) { return desktopValue(key).toDouble(); }
    static double hourNow(double plus = 0) {
        const QTime now = QTime::currentTime();
        return std::fmod(now.hour() + now.minute() / 60.0 + plus + 24, 24);
    }
    // The desktop's rule: after from, up to and including to, across midnight.
    static bool hold(double from, double to, double hour) {
        if (to <= from)
            to += 24;
        if (hour < from && hour < to)
            hour += 24;
        return hour > from && hour <= to;
    }
    bool simulatedNightShiftWritten() {
        const auto stored = plist::readFile(QDir(root.path()).filePath(QStringLiteral("displaycolour.plist")));
        return stored && (stored->toMap().contains("BlueLightEnabled") || stored->toMap().contains("BlueLightMode"));
    }
    bool waitForDesktop(const char* key, const QString& value) {
        return pumpUntil(
            t.scheduler(), [&] { return desktopValue(key) == value; }, 30'000);
    }
    // A new service and switch, as after a restart of the application.
    std::unique_ptr<NightShiftSwitchItem> restart() {
        manager = std::make_unique<XPCManager>(t.env());
        return readSwitch<NightShiftSwitchItem>();
    }
};

} // namespace

// The row shows whether the night light tints now, and in the schedule mode
// which way it changes next. Without a known place the desktop's automatic
// schedule runs on the manual hours, set here around the present time.
TEST_F(DesktopNightLightService, TheSwitchReadsWhetherTheNightLightTintsNowAndItsSchedule) {
    struct Case {
        bool automatic, enabled, hoursHoldNow;
        StateValue state;
        std::optional<QString> status;
    };
    const Case cases[] = {
        {false, false, true, StateValue::off, std::nullopt},
        {false, true, true, StateValue::on, std::nullopt},
        {false, true, false, StateValue::off, std::nullopt}, // on, but not in its hours
        {true, false, true, StateValue::off, std::nullopt},  // a schedule of a night light that is off
        {true, true, true, StateValue::on, QStringLiteral("Turns off at sunrise")},
        {true, true, false, StateValue::on, QStringLiteral("Turns on at sunset")},
    };
    for (const Case& c : cases) {
        setDesktop(c.automatic, c.enabled);
        if (c.hoursHoldNow)
            setHours(hourNow(-2), hourNow(2));
        else
            setHours(hourNow(2), hourNow(4));
        // A service started after the change: a running one sees another
        // process's write only when GIO's file monitor gets to it.
        auto item = restart();
        const std::string label =
            std::to_string(c.automatic) + std::to_string(c.enabled) + std::to_string(c.hoursHoldNow);
        EXPECT_EQ(item->state(), c.state) << label;
        EXPECT_EQ(item->statusInfo(), c.status ? std::optional(StatusInfo::info(*c.status)) : std::nullopt) << label;
    }
    EXPECT_FALSE(simulatedNightShiftWritten());
}

TEST_F(DesktopNightLightService, TurnedOnDirectlyItTintsNowAndARestartReadsItBack) {
    setDesktop(true, false); // the desktop's defaults
    setHours(21.5, 7);
    auto item = restart();
    item->operate(StateValue::on, {});
    ASSERT_TRUE(waitForDesktop("night-light-enabled", "true"));
    EXPECT_EQ(desktopValue("night-light-schedule-automatic"), QStringLiteral("false"));
    EXPECT_TRUE(hold(hours("night-light-schedule-from"), hours("night-light-schedule-to"), hourNow()))
        << qPrintable(desktopValue("night-light-schedule-from")) << " to "
        << qPrintable(desktopValue("night-light-schedule-to"));

    item = restart();
    EXPECT_EQ(item->state(), StateValue::on);
    EXPECT_EQ(item->statusInfo(), std::nullopt) << "no schedule was chosen";
    EXPECT_FALSE(t.defaults().boolForKey(QLatin1String(NightShiftSwitchItem::kAutoScheduleAtSunriseSunset)))
        << "the schedule option is not ticked";

    item->operate(StateValue::off, {});
    ASSERT_TRUE(waitForDesktop("night-light-enabled", "false"));
    ASSERT_TRUE(waitForDesktop("night-light-schedule-automatic", "true")) << "the user's own choice is back";
    EXPECT_EQ(hours("night-light-schedule-from"), 21.5);
    EXPECT_EQ(hours("night-light-schedule-to"), 7.0);
    EXPECT_FALSE(simulatedNightShiftWritten()) << "the desktop holds the state";
}

TEST_F(DesktopNightLightService, TheScheduleModeIsTheDesktopsAutomaticScheduleAndOffEndsTheNightLight) {
    setDesktop(false, false);
    setHours(20, 6);
    t.defaults().set(QLatin1String(NightShiftSwitchItem::kAutoScheduleAtSunriseSunset), true);
    auto item = restart();
    item->operate(StateValue::on, {});
    ASSERT_TRUE(waitForDesktop("night-light-schedule-automatic", "true"));
    ASSERT_TRUE(waitForDesktop("night-light-enabled", "true"));
    item = restart();
    EXPECT_EQ(item->state(), StateValue::on);

    item->operate(StateValue::off, {});
    ASSERT_TRUE(waitForDesktop("night-light-enabled", "false")) << "no tint tonight on the manual hours either";
    item = restart();
    EXPECT_EQ(item->state(), StateValue::off);
    EXPECT_FALSE(simulatedNightShiftWritten());
}

// The application quits (or lets the service go) right after a toggle: the
// service finishes the change before it ends.
TEST_F(DesktopNightLightService, AChangeAskedJustBeforeTheEndReachesTheDesktop) {
    setDesktop(false, false);
    for (const bool on : {true, false, true}) {
        manager = std::make_unique<XPCManager>(t.env());
        manager->proxy()->setNightShiftEnabled(on);
        manager.reset();
        EXPECT_EQ(desktopValue("night-light-enabled"), on ? QStringLiteral("true") : QStringLiteral("false"));
    }
    manager = std::make_unique<XPCManager>(t.env());
}

TEST_F(DesktopNightLightService, WithoutTheSchemaTheSimulatedStateStays) {
    // Only an empty data folder to find schemas in.
    qputenv("XDG_DATA_DIRS", desktop.filePath(QStringLiteral("empty")).toUtf8());
    auto item = readSwitch<NightShiftSwitchItem>();
    EXPECT_EQ(item->state(), StateValue::off);
    item->operate(StateValue::on, {});
    ASSERT_TRUE(pumpUntil(
        t.scheduler(), [&] { return simulatedNightShiftWritten(); }, 30'000));
    EXPECT_EQ(ask(&ZelVarnisXPCProtocol::getNightShiftEnabledWithReply), true);
}
