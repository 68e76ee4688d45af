// Night Shift in a GNOME session: the row reads the desktop's night light
// keys itself, never through the display-colour service, and gives the user's
// own keys back.

#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/switches/display/NightShiftSwitchItem.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "platform/settings/linux/GSettingsStore.h"
#include "platform/settings/linux/GnomeColourDaemon.h"
#include "tests/integration/display-colour/DisplayColourFixture.h"
#include "tests/support/PrivateBus.h"
#include "xpc-service/DisplayColourState.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>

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
        t.env().provide<NightLightService>(static_cast<NightLightService*>(nullptr));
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
    // A profile that has never seen Night Shift.
    void freshProfile() {
        for (const char* key :
             {NightShiftSwitchItem::kAutoScheduleAtSunriseSunset, NightShiftSwitchItem::kLastKnownScheduleKey,
              NightShiftSwitchItem::kLastKnownNightShiftKey, NightShiftSwitchItem::kLastKnownDesktopAutomaticKey})
            t.defaults().remove(QLatin1String(key));
        QFile::remove(QDir(t.env().dataDirectory).filePath(QLatin1String(DisplayColourState::kFileName)));
    }
    // Night Shift's options opened under the row.
    void openOptions() {
        list.setDataSource(item.get());
        list.reloadData();
        ASSERT_EQ(list.viewItems.value(0).size(), 1);
    }
    bool optionShownTicked() { return list.viewItems.value(0).value(0)->isSelected; }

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
    DropDownView list;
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
        freshProfile();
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

// The application first sees the night light on its automatic schedule and
// ticks its option. The user then picks manual hours and turns the night
// light off in the desktop's settings: the open options untick, and a click
// on and a click off give back exactly the user's keys. Where that change
// happened while the option stayed ticked (the user's own tick), the clicks
// run the schedule and still give the user's keys back.
TEST_F(NightShiftOnTheDesktop, TheUsersManualHoursSurviveOnAndOffWhateverTheAppSawFirst) {
    for (const bool followed : {true, false}) {
        SCOPED_TRACE(followed ? "the change is followed" : "the option ticked by the user");
        freshProfile();
        setDesktop({true, true, hourNow(2), hourNow(4)});
        open();
        ASSERT_TRUE(ticked()) << "a schedule that is on ticks the option";
        openOptions();
        ASSERT_TRUE(optionShownTicked());

        gsettings({"set", kSchema, "night-light-schedule-automatic", "false"});
        gsettings({"set", kSchema, "night-light-schedule-from", "22.0"});
        gsettings({"set", kSchema, "night-light-schedule-to", "6.5"});
        gsettings({"set", kSchema, "night-light-enabled", "false"});
        const Keys own{false, false, 22.0, 6.5};
        ASSERT_TRUE(pumpUntil(
            t.scheduler(), [&] { return seen() == own; }, 30'000));
        EXPECT_TRUE(pumpUntil(
            t.scheduler(),
            [&] {
                t.advance(std::chrono::milliseconds(100));
                return !ticked() && !optionShownTicked();
            },
            30'000))
            << "a change from the automatic schedule to manual hours unticks the open options";
        EXPECT_TRUE(rowBecomes(StateValue::off));
        if (!followed) {
            item->didSelectItemAt(list, {0, 0}); // the user ticks it again
            settle();
            ASSERT_TRUE(ticked());
            EXPECT_EQ(desktop(), own) << "a tick alone changes nothing while Night Shift is off";
        }

        click();
        EXPECT_TRUE(rowBecomes(StateValue::on));
        EXPECT_TRUE(pumpUntil(
            t.scheduler(), [&] { return desktop().enabled; }, 30'000));
        settle();
        click();
        EXPECT_TRUE(desktopBecomes(own)) << describe(desktop());
        EXPECT_TRUE(rowBecomes(StateValue::off));
        settle();
        EXPECT_EQ(desktop(), own) << describe(desktop());
        EXPECT_EQ(ticked(), !followed);
    }
}

namespace {

// GNOME's colour daemon as far as "off until tomorrow" goes, on a bus of the
// test's own; it tells every change as the daemon does.
class FakeColourDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SettingsDaemon.Color")
    Q_PROPERTY(bool DisabledUntilTomorrow READ disabledUntilTomorrow WRITE setDisabledUntilTomorrow)
    Q_PROPERTY(bool NightLightActive READ nightLightActive)
public:
    explicit FakeColourDaemon(QDBusConnection bus) : bus_(std::move(bus)) {}
    bool disabledUntilTomorrow() const { return disabled_; }
    void setDisabledUntilTomorrow(bool disabled) {
        disabled_ = disabled;
        sets << disabled;
        QDBusMessage changed = QDBusMessage::createSignal(QLatin1String(GnomeColourDaemon::kPath),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        changed << QLatin1String(GnomeColourDaemon::kInterface)
                << QVariantMap{{QLatin1String(GnomeColourDaemon::kDisabledUntilTomorrow), disabled}} << QStringList();
        bus_.send(changed);
    }
    bool nightLightActive() const { return false; }
    QList<bool> sets;

private:
    QDBusConnection bus_;
    bool disabled_ = false;
};

} // namespace

// Manual hours that hold now, the night light tinting, the row on. Off, on,
// off: the user's keys stay exactly as they set them, so the night light comes
// back on its own the next evening. With the colour daemon running its "off
// until tomorrow" is what changes; without one nothing tints from the keys,
// and the row itself keeps that it is off until this evening is over.
TEST_F(NightShiftOnTheDesktop, OffOfTheUsersOwnEveningIsNotNowAndKeepsTheirSchedule) {
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << qPrintable(bus.error());
    QDBusConnection daemonBus = bus.connect(QStringLiteral("zv-fake-colour-daemon"));
    FakeColourDaemon daemon(daemonBus);
    ASSERT_TRUE(daemonBus.registerObject(QLatin1String(GnomeColourDaemon::kPath), &daemon,
                                         QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(daemonBus.registerService(QLatin1String(GnomeColourDaemon::kService)));
    GnomeColourDaemon client(bus.connect(QStringLiteral("zv-colour-client")));

    for (const bool withDaemon : {true, false}) {
        SCOPED_TRACE(withDaemon ? "with the colour daemon" : "without a colour daemon");
        t.env().provide<NightLightService>(withDaemon ? static_cast<NightLightService*>(&client) : nullptr);
        freshProfile();
        setDesktop({true, false, hourNow(-1), hourNow(3)});
        const Keys own = desktop();
        open();
        ASSERT_TRUE(rowBecomes(StateValue::on)) << "the user's own evening tints";
        ASSERT_FALSE(ticked());

        int clicks = 0;
        for (const StateValue next : {StateValue::off, StateValue::on, StateValue::off}) {
            click();
            ++clicks;
            EXPECT_TRUE(rowBecomes(next));
            // The daemon tells its change on the bus; the row reads it again.
            if (withDaemon) {
                EXPECT_TRUE(pumpUntil(
                    t.scheduler(), [&] { return daemon.sets.size() == clicks; }, 30'000));
            }
            QElapsedTimer calm;
            calm.start();
            pumpUntil(
                t.scheduler(), [&] { return calm.elapsed() > 500; }, 30'000);
            settle();
            EXPECT_EQ(cell.toggleState(), next) << "the row stays as clicked";
            EXPECT_EQ(desktop(), own) << describe(desktop());
        }
        if (withDaemon) {
            EXPECT_EQ(daemon.sets, (QList<bool>{true, false, true}));
            EXPECT_TRUE(daemon.disabledUntilTomorrow());
        }
        // The next switch (a reload, a restart) still shows it off tonight.
        open();
        EXPECT_TRUE(rowBecomes(StateValue::off));
        settle();
        EXPECT_EQ(cell.toggleState(), StateValue::off);
        EXPECT_EQ(desktop(), own);
        daemon.sets.clear();
    }
}

#include "NightShiftOnTheDesktopTest.moc"
