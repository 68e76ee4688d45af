/*
 * Drives the Night Shift switch against the real display-colour service from DisplayColourFixture,
 * with the system's schedule and Night Shift flags set through a proxy before each switch is made.
 * The cases check how the two flags map to the row's state and status, how the stored
 * sunset-to-sunrise option decides whether a toggle turns Night Shift or the schedule, and how the
 * drop-down option row ticks, starts and stops the schedule. Others check the last known values
 * kept in defaults: a new switch shows them at once without starting the service, and toggles and
 * answers are kept for the next switch.
 */
#include "Zel_Varnis/switches/display/NightShiftSwitchItem.h"

#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/integration/display-colour/DisplayColourFixture.h"
#include <QLabel>

using namespace zv;
using namespace zv::test;

namespace {

// setSystem and the readers each go through manager->proxy(), so calling them starts the service;
// ticked only reads the option from the test defaults.
struct NightShift : DisplayColourFixture {
    void setSystem(bool schedule, bool nightShift) {
        auto proxy = manager->proxy();
        // ASSERT_TRUE in a void helper returns from the helper only, so the calling test goes on
        // after a failed proxy.
        ASSERT_TRUE(proxy);
        proxy->setAutoScheduleEnabled(schedule);
        proxy->setNightShiftEnabled(nightShift);
    }
    std::optional<bool> schedule() { return ask(&ZelVarnisXPCProtocol::getAutoScheduleEnabledWithReply); }
    std::optional<bool> nightShift() { return ask(&ZelVarnisXPCProtocol::getNightShiftEnabledWithReply); }
    bool ticked() { return t.defaults().boolForKey(QLatin1String(NightShiftSwitchItem::kAutoScheduleAtSunriseSunset)); }

    // The view the option rows are built for, and the data source's host in the option-list test.
    DropDownView list;
};

// What the row shows for the system's schedule and Night Shift.
struct RowCase {
    // Only both flags off gives off. With the schedule on, the status names the next change: Night
    // Shift off gives "Turns on at sunset", on gives "Turns off at sunrise". Without the schedule
    // there is no status.
    bool schedule, nightShift;
    StateValue state;
    std::optional<QString> status;
};
const RowCase rowCases[] = {
    {false, false, StateValue::off, std::nullopt},
    {false, true, StateValue::on, std::nullopt},
    {true, false, StateValue::on, QStringLiteral("Turns on at sunset")},
    {true, true, StateValue::on, QStringLiteral("Turns off at sunrise")},
};

} // namespace

TEST_F(NightShift, ReadsTheStateAndStatusFromTheScheduleAndNightShiftFlags) {
    for (const RowCase& c : rowCases) {
        // Cleared each round, so a tick seen afterwards comes from this read and not from the
        // previous case.
        t.defaults().remove(QLatin1String(NightShiftSwitchItem::kAutoScheduleAtSunriseSunset));
        setSystem(c.schedule, c.nightShift);
        auto item = readSwitch<NightShiftSwitchItem>();
        EXPECT_EQ(item->state(), c.state) << c.schedule << c.nightShift;
        EXPECT_EQ(item->statusInfo(), c.status ? std::optional(StatusInfo::info(*c.status)) : std::nullopt)
            << c.schedule << c.nightShift;
        EXPECT_EQ(ticked(), c.schedule) << "a schedule already on ticks the option";
    }
}

TEST_F(NightShift, TheToggleTurnsNightShiftOrTheScheduleDependingOnTheOption) {
    setSystem(false, false);
    auto item = readSwitch<NightShiftSwitchItem>();
    bool completed = false;
    item->operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed) << "the completion never waits for the service";
    EXPECT_EQ(nightShift(), true);
    EXPECT_EQ(schedule(), false);
    // Two events for one toggle; the second names the switch and records whether the schedule
    // option was ticked.
    ASSERT_EQ(t.analytics().events.size(), 2u);
    EXPECT_EQ(t.analytics().events[1].name, QStringLiteral("Switch Night Shift"));
    EXPECT_EQ(t.analytics().events[1].properties.value(QStringLiteral("SunriseToSunset")), QStringLiteral("false"));

    t.defaults().set(QLatin1String(NightShiftSwitchItem::kAutoScheduleAtSunriseSunset), true);
    item->operate(StateValue::on, {});
    EXPECT_EQ(schedule(), true);
    // The state is set by hand because the toggles below are not read back until the next read.
    item->setState(StateValue::on);
    EXPECT_EQ(item->statusInfo(), StatusInfo::info(QStringLiteral("Turns off at sunrise")));
    item->operate(StateValue::off, {});
    EXPECT_EQ(schedule(), false);
    EXPECT_EQ(nightShift(), true) << "the schedule's toggle leaves Night Shift alone";
    EXPECT_EQ(item->statusInfo(), StatusInfo::info(QStringLiteral("Turns off at sunrise"))) << "until the next read";
    // One count for each of the three operate calls in this test.
    EXPECT_EQ(t.defaults().integerForKey(QStringLiteral("switchCount")), 3);
}

TEST_F(NightShift, TickingTheOptionStartsTheScheduleOnlyWhileNightShiftIsOn) {
    setSystem(false, false);
    auto item = readSwitch<NightShiftSwitchItem>();
    std::unique_ptr<DropDownViewItem> row(item->item(&list, {0, 0}));
    EXPECT_EQ(row->titleTextField->text(), QStringLiteral("Sunset to Sunrise"));
    EXPECT_FALSE(row->isSelected);

    item->didSelectItemAt(list, {0, 0});
    EXPECT_TRUE(ticked());
    // One redraw from readSwitch's first read, one from the tick.
    EXPECT_EQ(updates, 2) << "redrawn at once";
    pumpBriefly(t.scheduler());
    EXPECT_EQ(schedule(), false) << "Night Shift is off: the schedule waits for the next turn-on";

    setSystem(false, true);
    item->didSelectItemAt(list, {0, 0});
    // Each check asks the service again, so the predicate sees the schedule once the service has
    // applied it.
    EXPECT_TRUE(pumpUntil(
        t.scheduler(), [&] { return schedule() == std::optional(true); }, 30'000));
    item->setState(StateValue::on);
    EXPECT_EQ(item->statusInfo(), StatusInfo::info(QStringLiteral("Turns off at sunrise")));

    // Unticking turns the schedule off but leaves Night Shift on, so the row shows off though the
    // display is still tinted.
    item->didDeselectItemAt(list, {0, 0});
    EXPECT_FALSE(ticked());
    EXPECT_EQ(item->state(), StateValue::off) << "off at once";
    EXPECT_EQ(item->statusInfo(), std::nullopt);
    EXPECT_EQ(schedule(), false);
    EXPECT_EQ(nightShift(), true);
}

TEST_F(NightShift, WithoutAServiceOrAfterTheSwitchWentNothingIsApplied) {
    NightShiftSwitchItem alone(noService());
    alone.setState(StateValue::on);
    EXPECT_EQ(alone.currentState(), StateValue::on);
    bool completed = false;
    // With no proxy the completion still runs, and nothing reaches the service.
    alone.operate(StateValue::off, [&] { completed = true; });
    EXPECT_TRUE(completed);

    // The switch asks and is gone before the answers come back: what it asked
    // is still done (a change the check can see), and the late answers reach
    // nobody.
    setSystem(false, false);
    // currentState sends the first read; the toggle's request is sent before the switch is
    // destroyed, so the service still applies it.
    auto gone = std::make_unique<NightShiftSwitchItem>(service());
    gone->currentState();
    gone->operate(StateValue::on, {});
    gone.reset(); // the replies arrive for a switch that is no more
    pumpBriefly(t.scheduler());
    EXPECT_EQ(nightShift(), true) << "the request made before the switch went was lost";
    EXPECT_EQ(schedule(), false);
}

// Each round writes the last known flags directly, so the state comes from defaults alone; no
// redraw follows because no read is sent.
TEST_F(NightShift, TheRowShowsTheLastKnownStateAndNeverStartsTheServiceForIt) {
    for (const RowCase& c : rowCases) {
        t.defaults().set(QLatin1String(NightShiftSwitchItem::kLastKnownScheduleKey), c.schedule);
        t.defaults().set(QLatin1String(NightShiftSwitchItem::kLastKnownNightShiftKey), c.nightShift);
        NightShiftSwitchItem item(service());
        int redraws = 0;
        Cancellable sub = item.needsStateUpdateSubject->subscribe([&](bool) { ++redraws; });
        EXPECT_EQ(item.currentState(), c.state) << c.schedule << c.nightShift;
        EXPECT_EQ(item.statusInfo(), c.status ? std::optional(StatusInfo::info(*c.status)) : std::nullopt)
            << c.schedule << c.nightShift;
        pumpBriefly(t.scheduler());
        EXPECT_FALSE(manager->isRunning()) << "showing the row starts no service";
        EXPECT_EQ(redraws, 0);
    }
}

TEST_F(NightShift, WhatTheServiceAnswersOrTheToggleSetsIsShownByTheNextSwitch) {
    setSystem(true, false);
    // This read stores the last known flags, which the next switch shows after the service has
    // stopped.
    readSwitch<NightShiftSwitchItem>();
    stopService();
    {
        NightShiftSwitchItem next(service());
        EXPECT_EQ(next.state(), StateValue::on);
        EXPECT_EQ(next.statusInfo(), StatusInfo::info(QStringLiteral("Turns on at sunset")));
    }

    setSystem(false, false);
    stopService();
    // With all three keys gone, the next switch starts from off; the toggle then stores on, so
    // afterToggle shows on without the service.
    for (const char* key : {NightShiftSwitchItem::kLastKnownScheduleKey, NightShiftSwitchItem::kLastKnownNightShiftKey,
                            NightShiftSwitchItem::kAutoScheduleAtSunriseSunset})
        t.defaults().remove(QLatin1String(key));
    NightShiftSwitchItem item(service());
    EXPECT_EQ(item.state(), StateValue::off);
    item.operate(StateValue::on, {});
    EXPECT_TRUE(manager->isRunning()) << "a toggle starts the service";
    EXPECT_EQ(nightShift(), true);
    stopService();
    NightShiftSwitchItem afterToggle(service());
    EXPECT_EQ(afterToggle.state(), StateValue::on);
    EXPECT_FALSE(manager->isRunning());
}

// The switch shows off until the option list loads; loading starts the service, and the answer
// both ticks the row and sets the status.
TEST_F(NightShift, OpeningTheOptionListAsksTheServiceAndTicksAScheduleThatIsOn) {
    setSystem(true, true);
    stopService();
    t.defaults().remove(QLatin1String(NightShiftSwitchItem::kAutoScheduleAtSunriseSunset));
    NightShiftSwitchItem item(service());
    EXPECT_EQ(item.state(), StateValue::off) << "nothing known yet";
    item.currentState();
    EXPECT_FALSE(manager->isRunning());

    list.setDataSource(&item);
    list.reloadData();
    // One option row in section 0; value() returns an empty list if the section is missing, so the
    // ASSERT fails instead of crashing.
    ASSERT_EQ(list.viewItems.value(0).size(), 1);
    EXPECT_TRUE(manager->isRunning()) << "the option list starts the service";
    ASSERT_TRUE(pumpUntil(
        t.scheduler(), [&] { return list.viewItems.value(0).value(0)->isSelected; }, 30'000))
        << "the list shows the system's schedule once the service answers";
    EXPECT_TRUE(ticked());
    ASSERT_TRUE(pumpUntil(
        t.scheduler(), [&] { return item.statusInfo().has_value(); }, 30'000));
    EXPECT_EQ(item.state(), StateValue::on);
    EXPECT_EQ(item.statusInfo(), StatusInfo::info(QStringLiteral("Turns off at sunrise")));
}
