/*
 * Tests the Do Not Disturb switch against simulated system parts. A fake Control Center, whose
 * extras bar each case sets, checks how the switch reads its state from the bar's items on two
 * system versions. A SimulatedControlCenter keeps the setting in preferences and answers pointer
 * events; across three versions it checks turning on and off, the stored time-out and turn-off
 * date, firing with one notification, hand-over on reload, wake and restart, missing trust, and
 * the click on the menu extra. A last test pins the time-out selection helpers under a fixed time
 * zone. Time only moves through advance and settle, so each scheduled step runs at a known moment.
 */
#include "Zel_Varnis/switches/system/DoNotDisturbSwitch.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "platform/desktop/SimulatedControlCenter.h"
#include "platform/system/SystemInfo.h"
#include "tests/unit/switches-power/PowerSwitchFixture.h"

#include <QRectF>
#include <cstdlib>
#include <ctime>

using namespace std::chrono_literals;
using namespace zv;

namespace {

// Control Center's extras bar exactly as the test lays it out.
class FakeControlCenter final : public ControlCenter {
public:
    // What extrasMenuBar returns; nullopt stands for Control Center not running or having no
    // extras bar.
    std::optional<ExtrasMenuBar> bar;
    std::optional<ExtrasMenuBar> extrasMenuBar() override { return bar; }
};

// Every element gets the same small frame; only identifier and enabled vary between cases.
MenuExtraElement extra(const char* identifier, bool enabled) {
    return {QString::fromLatin1(identifier), enabled, QRectF(0, 0, 10, 10)};
}

struct ControlCenterCase {
    const char* name;
    std::optional<ExtrasMenuBar> bar;
    bool on;
};

struct DoNotDisturbControlCenterTable : test::PowerSwitchFixture {
    FakeControlCenter controlCenter;
    // Registers the fake before any test body runs, so every switch a test creates finds it.
    DoNotDisturbControlCenterTable() { t.env().provide<ControlCenter>(&controlCenter); }
};

TEST_F(DoNotDisturbControlCenterTable, IsOnByControlCenter) {
    const char* dnd = ControlCenter::kDoNotDisturbIdentifier;
    const char* focus = ControlCenter::kFocusModeIdentifier;
    const char* clock = ControlCenter::kClockIdentifier;
    using Children = QList<MenuExtraElement>;
    for (const char* version : {"11", "12"}) {
        t.system().setOSVersion(OSVersion::parse(QString::fromLatin1(version)));
        // On version 11 the switch's own item is the Do Not Disturb one, on 12 the focus one; the
        // other identifier must be ignored.
        const char* own = QByteArray(version) == "11" ? dnd : focus;
        const char* other = QByteArray(version) == "11" ? focus : dnd;
        // Read together, the cases show that without the own item the result is on unless an
        // enabled clock item is present, and that the last own item decides. In the mistyped case
        // both malformed elements are skipped, which leaves only the enabled clock, so the
        // expected result is off.
        const ControlCenterCase cases[] = {
            {"not running or no extras bar", std::nullopt, false},
            {"unreadable children count as none", ExtrasMenuBar{std::nullopt}, true},
            {"no children", ExtrasMenuBar{Children{}}, true},
            {"clock enabled only", ExtrasMenuBar{Children{extra(clock, true)}}, false},
            {"clock disabled only", ExtrasMenuBar{Children{extra(clock, false)}}, true},
            {"own item on", ExtrasMenuBar{Children{extra(clock, true), extra(own, true)}}, true},
            {"own item off", ExtrasMenuBar{Children{extra(own, false), extra(clock, false)}}, false},
            {"the other system's item is not ours", ExtrasMenuBar{Children{extra(other, true), extra(clock, true)}},
             false},
            {"a later item overwrites", ExtrasMenuBar{Children{extra(own, true), extra(own, false)}}, false},
            {"mistyped attributes are skipped",
             ExtrasMenuBar{Children{{QString::fromLatin1(own), 1, QRectF()}, {42, true, QRectF()}, extra(clock, true)}},
             false},
        };
        // One switch serves all cases, and both checks must follow each new bar, so no answer may
        // be kept from an earlier case.
        DoNotDisturbSwitch item;
        for (const ControlCenterCase& c : cases) {
            controlCenter.bar = c.bar;
            EXPECT_EQ(item.isOnByControlCenter(), c.on) << version << ": " << c.name;
            EXPECT_EQ(item.currentState(), c.on ? StateValue::on : StateValue::off) << version << ": " << c.name;
        }
        // Even with the own item enabled, a missing trust gives false. Trust is restored so the
        // next version's loop starts trusted.
        controlCenter.bar = ExtrasMenuBar{Children{extra(own, true)}};
        permissions.trusted = false;
        EXPECT_FALSE(item.isOnByControlCenter()) << version << ": untrusted";
        permissions.trusted = true;
    }
}

// The same behaviour on each of the three ways the system keeps the setting.
struct DoNotDisturb : test::PowerSwitchFixture, ::testing::WithParamInterface<const char*> {
    std::unique_ptr<SimulatedControlCenter> controlCenter;
    const QPointF pointer{300, 400};

    DoNotDisturb() {
        t.system().setOSVersion(OSVersion::parse(QString::fromLatin1(GetParam())));
        // The version is set first; each test creates its switch only after this constructor has
        // finished.
        controlCenter = std::make_unique<SimulatedControlCenter>(t.preferences(), t.system(), &distributed, pointer);
        t.env().provide<ControlCenter>(controlCenter.get());
        t.env().provide<PointerEvents>(controlCenter.get());
    }
    bool modern() { return t.system().osVersion().isAtLeast(11); }
    bool isOn() { return controlCenter->isDoNotDisturbOn(); }
    // Long enough for the delayed click.
    void settle() { advance(1s); }
    void setTimeout(double seconds) { defaults().set(DoNotDisturbSwitch::kTurnOffAfterKey, seconds); }
    double storedDate() { return defaults().doubleForKey(DoNotDisturbSwitch::kTunrOffDateKey); }
    // Sets the shown state before operate, as the panel does, then settles so a delayed click has
    // finished before the test checks.
    void turn(DoNotDisturbSwitch& item, StateValue state) {
        item.setState(state);
        item.operate(state, nullptr);
        settle();
    }
    std::shared_ptr<PreferenceDomain> perHost() {
        return t.preferences().perHostDomain(DoNotDisturbSwitch::kNotificationCenterDomain);
    }
};

// Index 1 is the "tomorrow" choice. The expected date is the start of the next local day, taken
// from the scheduler's clock and not the real one.
TEST_P(DoNotDisturb, AFreshInstallSelectsTomorrowAndTurnsOffAtTheNextMidnight) {
    DoNotDisturbSwitch item;
    EXPECT_EQ(item.selectedTimeoutIndex, 1);
    EXPECT_EQ(item.statusInfo()->text, "Until tomorrow");
    turn(item, StateValue::on);
    EXPECT_TRUE(isOn());
    EXPECT_EQ(item.currentState(), StateValue::on);
    const QDateTime midnight = t.scheduler().clock().now().toLocalTime().date().addDays(1).startOfDay();
    EXPECT_EQ(item.turnOffDate(), midnight);
    EXPECT_EQ(storedDate(), stored(midnight));
    EXPECT_EQ(item.statusInfo()->text, "On until tomorrow");
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch Do Not Disturb"}));
}

TEST_P(DoNotDisturb, OnAndOffChangeTheSystemsSettingTheSystemsWay) {
    DoNotDisturbSwitch item;
    turn(item, StateValue::on);
    EXPECT_EQ(perHost()->value("doNotDisturb"), QVariant(true));
    EXPECT_EQ(perHost()->value("dndStart").toLongLong(), 0);
    EXPECT_EQ(perHost()->value("dndEnd").toLongLong(), 1440);
    EXPECT_EQ(distributed.posted, QStringList{"com.apple.notificationcenterui.dndprefs_changed"});
    // The panel is closed only where a click does the work, that is from version 11 on.
    EXPECT_EQ(menu.cancelled, modern() ? 1 : 0) << "only the click closes the panel";

    turn(item, StateValue::off);
    EXPECT_EQ(perHost()->value("doNotDisturb"), QVariant(false));
    EXPECT_FALSE(perHost()->value("dndStart").isValid());
    EXPECT_FALSE(perHost()->value("dndEnd").isValid());
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_FALSE(item.turnOffDate());
    EXPECT_EQ(storedDate(), 0);
}

// A stored -1 selects index 0, under which turning on stores no date.
TEST_P(DoNotDisturb, IndefinitelyArmsNothing) {
    setTimeout(-1);
    DoNotDisturbSwitch item;
    EXPECT_EQ(item.selectedTimeoutIndex, 0);
    turn(item, StateValue::on);
    EXPECT_FALSE(item.turnOffDate());
    EXPECT_EQ(storedDate(), 0);
    EXPECT_EQ(item.statusInfo()->text, "On until you turn it off");
}

// Trace: on at T, 600 s pass, index 2 is chosen, and the turn-off lands at T+600+1500. The timer
// is re-armed from the moment of the choice, not from turning on.
TEST_P(DoNotDisturb, AChangeWhileOnReArmsFromThatMoment) {
    DoNotDisturbSwitch item;
    DropDownView list;
    turn(item, StateValue::on);
    advance(600s);
    item.didSelectItemAt(list, {2, 0});
    EXPECT_EQ(item.selectedTimeoutIndex, 2);
    EXPECT_EQ(item.turnOffDate(), now().addSecs(1500));
    EXPECT_TRUE(item.statusInfo()->text.startsWith("On until ")) << item.statusInfo()->text.toStdString();
}

// Index 4 stores 3600. Because the switch is off nothing is armed, so even 7200 s later no
// notification is added.
TEST_P(DoNotDisturb, AChangeWhileOffArmsNothing) {
    DoNotDisturbSwitch item;
    DropDownView list;
    item.didSelectItemAt(list, {4, 0});
    settle();
    EXPECT_EQ(defaults().doubleForKey(DoNotDisturbSwitch::kTurnOffAfterKey), 3600);
    EXPECT_FALSE(item.turnOffDate());
    EXPECT_EQ(storedDate(), 0);
    EXPECT_EQ(item.statusInfo()->text, "1 hour");
    advance(7200s);
    EXPECT_TRUE(notificationCenter.added.empty());
}

// At the due moment the switch is already off and the stored date cleared, but the system change
// and the notification come one settle later. The notification is dated one second after the due
// date. A further day adds none, so nothing re-arms.
TEST_P(DoNotDisturb, FiringTurnsOffWithExactlyOneNotificationASecondLater) {
    setTimeout(1500);
    DoNotDisturbSwitch item;
    turn(item, StateValue::on);
    const QDateTime due = *item.turnOffDate();
    advance(std::chrono::milliseconds(now().msecsTo(due)));
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_EQ(storedDate(), 0);
    EXPECT_TRUE(notificationCenter.added.empty());
    settle();
    EXPECT_FALSE(isOn());
    ASSERT_EQ(notificationCenter.added.size(), 1u);
    EXPECT_EQ(notificationCenter.added[0].at, due.addSecs(1));
    EXPECT_EQ(notificationCenter.added[0].request.identifier, "Zel_Varnis.DoNotDisturbSwitch");
    EXPECT_EQ(notificationCenter.added[0].request.title, "Zel Varnis");
    EXPECT_EQ(notificationCenter.added[0].request.body, "Do Not Disturb has been turned off.");
    advance(86400s);
    EXPECT_EQ(notificationCenter.added.size(), 1u);
}

// A panel reload makes the new switch before the old one goes: the turn-off
// passes to the new one and happens once (a second click would turn Do Not
// Disturb on again).
TEST_P(DoNotDisturb, TheTurnOffHappensOnceWhileAReloadHasTwoSwitches) {
    // Constructing the second switch moves the date over from the first. Only the second fires,
    // and the first is destroyed after firing, so a single click and a single notification result.
    setTimeout(1800);
    auto old = std::make_unique<DoNotDisturbSwitch>();
    turn(*old, StateValue::on);
    const QDateTime due = *old->turnOffDate();
    DoNotDisturbSwitch next;
    EXPECT_EQ(next.turnOffDate(), due);
    EXPECT_FALSE(old->turnOffDate()) << "the new switch took the turn-off over";
    advance(std::chrono::milliseconds(now().msecsTo(due)));
    settle();
    old.reset();
    EXPECT_FALSE(isOn());
    EXPECT_EQ(notificationCenter.added.size(), 1u);
    EXPECT_EQ(next.state(), StateValue::off);
}

// Once the system is off, firing clears the stored date without a click, so the panel is not
// closed and no notification is added.
TEST_P(DoNotDisturb, FiringAfterATurnOffElsewhereOnlyClearsTheDate) {
    setTimeout(1800);
    DoNotDisturbSwitch item;
    turn(item, StateValue::on);
    SimulatedControlCenter::writeDoNotDisturb(*perHost(), false, nullptr);
    const int closes = menu.cancelled;
    advance(1801s);
    EXPECT_FALSE(isOn()) << "no click turned it on again";
    EXPECT_EQ(menu.cancelled, closes);
    EXPECT_TRUE(notificationCenter.added.empty());
    EXPECT_EQ(storedDate(), 0);
}

TEST_P(DoNotDisturb, WakeOrRestartWithAPastDateTurnsOff) {
    setTimeout(3600);
    {
        DoNotDisturbSwitch item;
        turn(item, StateValue::on);
        // The wall clock jumps 2 h past the 3600 s turn-off without timers running; only the wake
        // finds the past date and turns off.
        t.scheduler().jumpWallClock(2h); // asleep past the turn-off
        wake.wake();
        settle();
        EXPECT_FALSE(isOn());
    }
    // Turned on elsewhere while a finite time-out is chosen: no date of ours,
    // so neither a restart nor a wake turns it off.
    SimulatedControlCenter::writeDoNotDisturb(*perHost(), true, nullptr);
    DoNotDisturbSwitch restarted;
    settle();
    EXPECT_TRUE(isOn());
    EXPECT_FALSE(restarted.turnOffDate());
    wake.wake();
    settle();
    EXPECT_TRUE(isOn());
    EXPECT_EQ(restarted.currentState(), StateValue::on);
}

// The second switch restores the first's exact date one hour in, 1 ms before it nothing happens,
// and at it one turn-off and one notification follow.
TEST_P(DoNotDisturb, RestartWithAFutureDateReArmsAtExactlyThatDate) {
    setTimeout(7200);
    QDateTime due;
    {
        DoNotDisturbSwitch first;
        turn(first, StateValue::on);
        due = *first.turnOffDate();
    }
    advance(3600s);
    DoNotDisturbSwitch second;
    EXPECT_EQ(second.turnOffDate(), due);
    EXPECT_TRUE(isOn());
    advance(std::chrono::milliseconds(now().msecsTo(due)) - 1ms);
    EXPECT_TRUE(isOn());
    advance(1ms);
    settle();
    EXPECT_FALSE(isOn());
    EXPECT_EQ(notificationCenter.added.size(), 1u);
}

// Without trust, the switch falls back to off, tells its subscribers to redraw, changes nothing in
// the system and asks for trust with a prompt.
TEST_P(DoNotDisturb, WithoutTrustTheRowTurnsOffAndNothingChanges) {
    permissions.trusted = false;
    DoNotDisturbSwitch item;
    int updates = 0;
    Cancellable counting = item.needsStateUpdateSubject->subscribe([&](bool) { ++updates; });
    turn(item, StateValue::on);
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_GE(updates, 1);
    EXPECT_FALSE(isOn());
    EXPECT_FALSE(item.turnOffDate());
    EXPECT_TRUE(permissions.trustPrompts.contains(true));
}

INSTANTIATE_TEST_SUITE_P(OSVersions, DoNotDisturb, ::testing::Values("10.15", "11", "12"));

// The click tests run only on versions 11 and 12, where the setting is changed by clicking.
struct DoNotDisturbClick : DoNotDisturb {};

// The panel closes and the pointer moves onto the Do Not Disturb frame after 500 ms. The setting
// flips 50 ms later, when the button comes up, and then the pointer returns to where it was.
TEST_P(DoNotDisturbClick, TheOptionClickFlipsTheModelAndPutsThePointerBack) {
    DoNotDisturbSwitch item;
    item.clickMenuExtra();
    advance(499ms);
    EXPECT_FALSE(isOn());
    EXPECT_EQ(menu.cancelled, 0);
    advance(1ms);
    EXPECT_EQ(menu.cancelled, 1);
    EXPECT_EQ(controlCenter->mouseLocation(), SimulatedControlCenter::doNotDisturbFrame().center());
    EXPECT_FALSE(isOn()) << "the button is still down";
    advance(50ms);
    EXPECT_TRUE(isOn());
    EXPECT_EQ(controlCenter->mouseLocation(), pointer);
}

TEST_P(DoNotDisturbClick, APlainClickOrOneWithoutTrustChangesNothing) {
    // Plain mouse events without the switch's modifier leave the setting alone; an untrusted
    // switch then posts nothing, so the pointer stays where these events left it.
    controlCenter->post({MouseEvent::Type::leftMouseDown, SimulatedControlCenter::doNotDisturbFrame().center(), 0});
    controlCenter->post({MouseEvent::Type::leftMouseUp, SimulatedControlCenter::doNotDisturbFrame().center(), 0});
    EXPECT_FALSE(isOn());
    permissions.trusted = false;
    DoNotDisturbSwitch item;
    item.clickMenuExtra();
    settle();
    EXPECT_FALSE(isOn());
    EXPECT_EQ(controlCenter->mouseLocation(), SimulatedControlCenter::doNotDisturbFrame().center())
        << "the pointer did not move";
}

INSTANTIATE_TEST_SUITE_P(OSVersions, DoNotDisturbClick, ::testing::Values("11", "12"));

// "Tomorrow" is the next calendar day's start, also across a daylight-saving change.
TEST(TimeoutSelectionTest, TomorrowIsTheStartOfTheNextCalendarDay) {
    // Sets a fixed zone and re-reads it with tzset so local time is predictable; the previous
    // value is put back at the end.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    struct Case {
        QDateTime now;
        QDateTime expected;
    };
    // The expected values are the next local midnight in UTC. At one hour ahead of UTC that is
    // 23:00. In the spring case the next midnight falls after the change, at two hours ahead, so
    // it is 22:00. In the autumn case the change has already passed, so it is 23:00 again.
    const Case cases[] = {
        {QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC), QDateTime(QDate(2026, 1, 5), QTime(23, 0), Qt::UTC)},
        // Spring forward in the night to 29 March: that day has 23 hours.
        {QDateTime(QDate(2026, 3, 29), QTime(10, 0), Qt::UTC), QDateTime(QDate(2026, 3, 29), QTime(22, 0), Qt::UTC)},
        // Fall back in the night to 25 October: that day has 25 hours.
        {QDateTime(QDate(2026, 10, 25), QTime(10, 0), Qt::UTC), QDateTime(QDate(2026, 10, 25), QTime(23, 0), Qt::UTC)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeoutSelections::turnOffDate(TimeoutSelection::tomorrow, c.now), c.expected)
            << c.now.toString(Qt::ISODate).toStdString();
    EXPECT_FALSE(TimeoutSelections::turnOffDate(TimeoutSelection::indefinitely, cases[0].now));
    // A stored value that is no known choice, such as 42, falls back to tomorrow; 18000 maps to
    // five hours.
    EXPECT_EQ(TimeoutSelections::fromStoredValue(42), TimeoutSelection::tomorrow);
    EXPECT_EQ(TimeoutSelections::fromStoredValue(18000), TimeoutSelection::fiveHours);
    // An unset variable is unset again rather than left set to an empty value.
    if (previous.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

} // namespace
