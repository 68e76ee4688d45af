// Night Shift in a GNOME session: the row reads the desktop's night light
// keys itself, never through the display-colour service, and gives the user's
// own keys back.

#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/switches/display/NightShiftSwitchItem.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/settings/linux/GSettingsStore.h"
#include "tests/integration/display-colour/DisplayColourFixture.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cmath>

using namespace zv;
using namespace zv::test;

namespace {

const char* const kSchema = "org.gnome.settings-daemon.plugins.color";

// The user's own night light.
struct Keys {
    bool enabled, automatic;
    double from, to;
    friend bool operator==(const Keys&, const Keys&) = default;
};

struct NightShiftOnTheDesktop : DisplayColourFixture {
    GSettingsStore settings{t.scheduler()};

    void SetUp() override {
        if (!QFile::exists(QStringLiteral("/usr/share/glib-2.0/schemas/%1.gschema.xml").arg(kSchema)) ||
            QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            GTEST_SKIP() << "the colour plugin's schema or gsettings is not installed";
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        t.env().provide<DesktopSettings>(&settings);
        SwitchRegistry::shared().registerClass<NightShiftSwitchItem>(QStringLiteral("NightShiftSwitchItem"));
        gsettings({"reset-recursively", kSchema});
    }
    void TearDown() override {
        t.env().provide<DesktopSettings>(static_cast<DesktopSettings*>(nullptr));
        qunsetenv("XDG_CURRENT_DESKTOP"); // the fixture puts back the one the tests started with
    }

    QString gsettings(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("gsettings"), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    void setDesktop(const Keys& keys) {
        gsettings({"set", kSchema, "night-light-schedule-from", QString::number(keys.from)});
        gsettings({"set", kSchema, "night-light-schedule-to", QString::number(keys.to)});
        gsettings({"set", kSchema, "night-light-schedule-automatic", keys.automatic ? "true" : "false"});
        gsettings({"set", kSchema, "night-light-enabled", keys.enabled ? "true" : "false"});
        // Another program's change reaches this one when GIO's file monitor gets to it.
        EXPECT_TRUE(pumpUntil(
            t.scheduler(), [&] { return seen() == desktop(); }, 30'000));
    }
    // The night light as this program's GSettings sees it.
    Keys seen() {
        auto value = [&](const char* key) {
            return settings.readNow(DesktopSettingKey::gsettings(QLatin1String(kSchema), QLatin1String(key))).value;
        };
        return {value("night-light-enabled").toBool(), value("night-light-schedule-automatic").toBool(),
                value("night-light-schedule-from").toDouble(), value("night-light-schedule-to").toDouble()};
    }
    Keys desktop() {
        return {gsettings({"get", kSchema, "night-light-enabled"}) == QStringLiteral("true"),
                gsettings({"get", kSchema, "night-light-schedule-automatic"}) == QStringLiteral("true"),
                gsettings({"get", kSchema, "night-light-schedule-from"}).toDouble(),
                gsettings({"get", kSchema, "night-light-schedule-to"}).toDouble()};
    }
    // Hours around the application's present time.
    double hourNow(double plus) {
        const QTime now = t.env().clock().now().toLocalTime().time();
        return std::fmod(now.hour() + now.minute() / 60.0 + plus + 24, 24);
    }
    bool ticked() { return t.defaults().boolForKey(QLatin1String(NightShiftSwitchItem::kAutoScheduleAtSunriseSunset)); }

    // The switch in a panel row, as the first open of a fresh profile shows it
    // once the desktop has answered.
    void open() {
        cell.setSwitchItem(nullptr);
        item = std::make_unique<NightShiftSwitchItem>(noService());
        cell.setSwitchItem(item.get());
        settle();
    }
    // Lets the desktop's answers arrive and the row redraw.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            pumpBriefly(t.scheduler());
            t.advance(std::chrono::milliseconds(300));
        }
    }
    bool rowBecomes(StateValue state) {
        return pumpUntil(
            t.scheduler(),
            [&] {
                t.advance(std::chrono::milliseconds(100));
                return cell.toggleState() == state;
            },
            30'000);
    }
    void click() { QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30)); }
    bool desktopBecomes(const Keys& keys) {
        return pumpUntil(
            t.scheduler(), [&] { return desktop() == keys; }, 30'000);
    }

    std::unique_ptr<NightShiftSwitchItem> item;
    SwitchCell cell;
};

std::string describe(const Keys& keys) {
    return QStringLiteral("enabled %1 automatic %2 from %3 to %4")
        .arg(keys.enabled)
        .arg(keys.automatic)
        .arg(keys.from)
        .arg(keys.to)
        .toStdString();
}

} // namespace

// Whatever the user's night light, the first open shows what it does now
// (a running schedule shows on and ticks the option), and two clicks give
// back exactly the user's own keys. Without a known place the automatic
// schedule runs on the manual hours, set here around the present time.
TEST_F(NightShiftOnTheDesktop, TwoClicksGiveBackTheUsersOwnNightLight) {
    struct Case {
        Keys keys;
        StateValue shown;
        bool ticks;
    };
    const Case cases[] = {
        {{true, true, hourNow(2), hourNow(4)}, StateValue::on, true},    // the nightly schedule, by day
        {{true, false, hourNow(2), hourNow(4)}, StateValue::off, false}, // manual hours, not yet
        {{false, true, hourNow(-2), hourNow(2)}, StateValue::off, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.keys));
        for (const char* key :
             {NightShiftSwitchItem::kAutoScheduleAtSunriseSunset, NightShiftSwitchItem::kLastKnownScheduleKey,
              NightShiftSwitchItem::kLastKnownNightShiftKey})
            t.defaults().remove(QLatin1String(key));
        setDesktop(c.keys);
        const Keys own = desktop();
        open();
        EXPECT_EQ(cell.toggleState(), c.shown);
        EXPECT_EQ(ticked(), c.ticks);

        click();
        const StateValue flipped = c.shown == StateValue::on ? StateValue::off : StateValue::on;
        EXPECT_TRUE(rowBecomes(flipped));
        settle();
        EXPECT_EQ(cell.toggleState(), flipped) << "the row shows what the desktop does";
        click();
        EXPECT_TRUE(desktopBecomes(own)) << describe(desktop());
        EXPECT_TRUE(rowBecomes(c.shown));
        EXPECT_FALSE(manager->isRunning()) << "the desktop answers without the service";
    }
}

// Turned off in the desktop's settings: the open row follows, and the next
// click turns it on again at once.
TEST_F(NightShiftOnTheDesktop, TheRowFollowsAChangeMadeInTheDesktop) {
    setDesktop({true, false, hourNow(-2), hourNow(2)});
    open();
    ASSERT_EQ(cell.toggleState(), StateValue::on);

    gsettings({"set", kSchema, "night-light-enabled", "false"});
    EXPECT_TRUE(rowBecomes(StateValue::off));
    click();
    EXPECT_TRUE(pumpUntil(
        t.scheduler(), [&] { return desktop().enabled; }, 30'000));
    EXPECT_TRUE(rowBecomes(StateValue::on));

    gsettings({"set", kSchema, "night-light-schedule-automatic", "true"});
    EXPECT_TRUE(pumpUntil(
        t.scheduler(),
        [&] {
            t.advance(std::chrono::milliseconds(100));
            return item->statusInfo().has_value();
        },
        30'000))
        << "a schedule turned on in the desktop shows its status";
    EXPECT_FALSE(manager->isRunning());
}
