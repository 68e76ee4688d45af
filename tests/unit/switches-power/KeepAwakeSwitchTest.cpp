#include "Zel_Varnis/switches/system/KeepAwakeSwitch.h"
#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "platform/desktop/ScreenPower.h"
#include "tests/unit/switches-power/PowerSwitchFixture.h"

#include <QCoreApplication>
#include <QLabel>

using namespace std::chrono_literals;
using namespace zv;

namespace {

class NoStatusItemHost final : public StatusItemHost {
public:
    std::unique_ptr<StatusItem> makeStatusItem() override { return nullptr; }
};

struct KeepAwake : test::PowerSwitchFixture {
    DropDownView list;

    KeepAwake() { t.processes().keepRunning(toolPath("/usr/bin/caffeinate")); }

    std::vector<std::shared_ptr<test::RunningProcessHandle>>& children() { return t.processes().running; }
    int runningChildren() {
        int n = 0;
        for (const auto& child : children())
            n += child->isRunning() ? 1 : 0;
        return n;
    }
    void setInterval(double seconds) { defaults().set(KeepAwakeSwitch::kKeepAwakeInterval, seconds); }
    double storedDate() { return defaults().doubleForKey(KeepAwakeSwitch::kTurnOffDateKey); }
    bool enabled() { return defaults().boolForKey(KeepAwakeSwitch::kEnableKeepAwakeKey); }
    void turnOn(KeepAwakeSwitch& item) {
        item.setState(StateValue::on);
        item.operate(StateValue::on, nullptr);
    }
    void laptop() { t.system().setMachineModel("MacBookPro18,3"); }
};

TEST_F(KeepAwake, TurningOnIndefinitelyRunsCaffeinateWithoutATimer) {
    KeepAwakeSwitch item;
    bool completed = false;
    item.setState(StateValue::on);
    item.operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed);
    ASSERT_EQ(children().size(), 1u);
    EXPECT_EQ(t.processes().started[0].arguments,
              (QStringList{"-d", QStringLiteral("-w %1").arg(QCoreApplication::applicationPid())}));
    EXPECT_FALSE(item.turnOffDate());
    EXPECT_EQ(storedDate(), 0);
    EXPECT_TRUE(enabled());
    EXPECT_EQ(item.statusInfo()->text, "Awake until turned off");
    ASSERT_EQ(t.analytics().events.size(), 2u);
    EXPECT_EQ(t.analytics().events[0].name, "Switch");
    EXPECT_EQ(t.analytics().events[1].name, "Switch Keep Awake");
    EXPECT_EQ(t.analytics().events[1].properties.value("Disable Sleep"), "false");
    EXPECT_EQ(defaults().integerForKey("switchCount"), 1);
}

TEST_F(KeepAwake, FiveMinutesLaterTheSwitchTurnsItselfOff) {
    setInterval(300);
    KeepAwakeSwitch item;
    const QDateTime start = now();
    turnOn(item);
    EXPECT_EQ(item.turnOffDate(), start.addSecs(300));
    EXPECT_EQ(storedDate(), stored(start.addSecs(300)));
    EXPECT_TRUE(item.statusInfo()->text.startsWith("Awake until ")) << item.statusInfo()->text.toStdString();
    advance(299s);
    EXPECT_EQ(runningChildren(), 1);
    advance(1s);
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_FALSE(enabled());
    EXPECT_EQ(runningChildren(), 0);
    EXPECT_EQ(item.statusInfo()->text, "5 minutes") << "the row shows what the next turn-on uses";
}

TEST_F(KeepAwake, TurningOffEarlyEndsTheTimerAndTheChild) {
    setInterval(1800);
    KeepAwakeSwitch item;
    turnOn(item);
    advance(60s);
    item.setState(StateValue::off);
    item.operate(StateValue::off, nullptr);
    EXPECT_EQ(children().at(0)->terminations, 1);
    EXPECT_FALSE(item.turnOffDate());
    EXPECT_EQ(storedDate(), 0);
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch Keep Awake", "Switch"}));
    advance(3600s);
    EXPECT_EQ(children().size(), 1u) << "nothing restarts it";
}

TEST_F(KeepAwake, AStoredDateCarriesThePendingTurnOffToTheNextInstance) {
    setInterval(1800);
    QDateTime due;
    {
        KeepAwakeSwitch first;
        turnOn(first);
        due = *first.turnOffDate();
        advance(600s);
    } // a panel reload
    EXPECT_EQ(runningChildren(), 0) << "the destroyed switch ends its child";
    EXPECT_EQ(storedDate(), stored(due));

    KeepAwakeSwitch second;
    EXPECT_EQ(runningChildren(), 1);
    EXPECT_EQ(second.turnOffDate(), due);
    advance(1199s);
    EXPECT_EQ(runningChildren(), 1);
    advance(1s);
    EXPECT_FALSE(enabled());
    EXPECT_EQ(runningChildren(), 0);
}

TEST_F(KeepAwake, AStoredDateAlreadyPastAtStartUpTurnsOffInsteadOfStayingAwake) {
    defaults().set(KeepAwakeSwitch::kEnableKeepAwakeKey, true);
    defaults().set(KeepAwakeSwitch::kKeepAwakeDisableSleep, true);
    setInterval(300);
    defaults().set(KeepAwakeSwitch::kTurnOffDateKey, stored(now().addSecs(-10)));
    KeepAwakeSwitch item;
    EXPECT_TRUE(children().empty());
    EXPECT_FALSE(enabled());
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_EQ(helper().calls, QStringList{"enableSleep"}) << "sleep with the lid closed comes back too";
}

TEST_F(KeepAwake, AnIntervalChangeWhileOffOnlyChangesTheSelection) {
    KeepAwakeSwitch item;
    item.didSelectItemAt(list, {3, 0});
    EXPECT_EQ(item.selectedIntervalIndex, 3);
    EXPECT_EQ(defaults().doubleForKey(KeepAwakeSwitch::kKeepAwakeInterval), 3600);
    EXPECT_TRUE(children().empty());
    EXPECT_FALSE(item.turnOffDate());
    EXPECT_EQ(storedDate(), 0);
}

TEST_F(KeepAwake, AnIntervalChangeWhileOnCountsFromTheChange) {
    KeepAwakeSwitch item;
    turnOn(item);
    advance(100s);
    item.didSelectItemAt(list, {1, 0});
    EXPECT_EQ(item.turnOffDate(), now().addSecs(300));
    EXPECT_EQ(children().size(), 2u);
    EXPECT_EQ(runningChildren(), 1);
}

TEST_F(KeepAwake, AnUnknownStoredIntervalSelectsIndefinitely) {
    setInterval(42);
    KeepAwakeSwitch item;
    EXPECT_EQ(item.selectedIntervalIndex, 0);
    turnOn(item);
    EXPECT_FALSE(item.turnOffDate());
    EXPECT_EQ(item.statusInfo()->text, "Awake until turned off");
}

TEST_F(KeepAwake, ACaffeinateThatDiesTurnsTheRowOff) {
    setInterval(1800);
    KeepAwakeSwitch item;
    turnOn(item);
    ProcessResult killed;
    killed.started = true;
    killed.crashed = true;
    children().at(0)->end(killed);
    advance(0ms);
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_FALSE(enabled());
    EXPECT_FALSE(item.turnOffDate());
    EXPECT_EQ(storedDate(), 0);
    EXPECT_EQ(item.currentState(), StateValue::off);
}

// Neither the desktop, logind nor the X server could keep it awake: the row
// turns off and says why, until the next toggle.
TEST_F(KeepAwake, ACaffeinateThatCanHoldNothingTurnsTheRowOffWithItsReason) {
    KeepAwakeSwitch item;
    turnOn(item);
    ProcessResult refused;
    refused.started = true;
    refused.exitStatus = 1;
    refused.standardError = "caffeinate: nothing to hold (no session bus; no X display)\n";
    children().at(0)->end(refused);
    advance(0ms);
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_FALSE(enabled());
    ASSERT_TRUE(item.statusInfo());
    EXPECT_EQ(*item.statusInfo(),
              StatusInfo::error("Not kept awake: nothing to hold (no session bus; no X display)"));
    turnOn(item);
    EXPECT_EQ(item.statusInfo()->text, "Awake until turned off");
}

// What a caffeinate could not give back (DPMS, when it was killed or the
// application crashed) is given back at the next start and whenever a
// caffeinate ends while no other holds the screens.
TEST_F(KeepAwake, DisplayPowerLeftOffComesBackAtStartAndWhenCaffeinateEnds) {
    struct CountingScreenPower final : ScreenPower {
        void restoreLeftOff() override { ++restores; }
        int restores = 0;
    } power;
    t.env().provide<ScreenPower>(&power);
    defaults().set(KeepAwakeSwitch::kEnableKeepAwakeKey, true);
    {
        KeepAwakeSwitch item;
        ASSERT_EQ(children().size(), 1u);
        EXPECT_EQ(power.restores, 1) << "not before the first caffeinate of this run";

        ProcessResult killed;
        killed.started = true;
        killed.crashed = true;
        children().at(0)->end(killed);
        advance(0ms);
        EXPECT_EQ(item.state(), StateValue::off);
        EXPECT_EQ(power.restores, 2) << "a killed caffeinate left DPMS off";

        // Turned off and on: the old caffeinate ends while a new one holds the screens.
        turnOn(item);
        item.operate(StateValue::off, nullptr);
        turnOn(item);
        advance(0ms);
        EXPECT_EQ(runningChildren(), 1);
        EXPECT_EQ(power.restores, 2) << "switched on under the caffeinate that holds the screens now";
    }
    t.env().provide<ScreenPower>(static_cast<ScreenPower*>(nullptr));
}

TEST_F(KeepAwake, CurrentStateRestartsAMissingChildOnlyWhileOn) {
    KeepAwakeSwitch item;
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_TRUE(children().empty());
    defaults().set(KeepAwakeSwitch::kEnableKeepAwakeKey, true);
    EXPECT_EQ(item.currentState(), StateValue::on);
    EXPECT_EQ(item.currentState(), StateValue::on);
    EXPECT_EQ(children().size(), 1u);
}

TEST_F(KeepAwake, TheListHasTheLidRowOnlyOnALaptop) {
    t.system().setMachineModel("Macmini9,1");
    KeepAwakeSwitch desktop;
    EXPECT_EQ(desktop.numberOfSections(), 1);
    EXPECT_EQ(desktop.dropDownHeight(), 180.0);
    laptop();
    EXPECT_EQ(desktop.numberOfSections(), 2);
    EXPECT_EQ(desktop.numberOfItems(&list, 1), 1);
    // Seven rows of 30 points and the 2-point line between the two sections.
    EXPECT_EQ(desktop.dropDownHeight(), 212.0);
    EXPECT_TRUE(desktop.shouldBehaviorLikeRadioAt(list, 0));
    EXPECT_FALSE(desktop.shouldBehaviorLikeRadioAt(list, 1));
    // A Linux laptop names no Mac in its model: its chassis or battery tells.
    t.system().setMachineModel("ThinkPad X13 Gen 2");
    EXPECT_EQ(desktop.numberOfSections(), 1);
    t.system().setPortable(true);
    EXPECT_EQ(desktop.numberOfSections(), 2);
}

TEST_F(KeepAwake, TheLidRowWhileOffIsStoredAndAppliedAtTheNextTurnOn) {
    laptop();
    KeepAwakeSwitch item;
    item.didSelectItemAt(list, {0, 1});
    EXPECT_TRUE(defaults().boolForKey(KeepAwakeSwitch::kKeepAwakeDisableSleep));
    EXPECT_TRUE(helper().calls.isEmpty());

    turnOn(item);
    EXPECT_EQ(helper().calls, QStringList{"disableSleep"});
    EXPECT_EQ(t.analytics().events.back().properties.value("Disable Sleep"), "true");

    item.setState(StateValue::off);
    item.operate(StateValue::off, nullptr);
    EXPECT_EQ(helper().calls, (QStringList{"disableSleep", "enableSleep"}));

    item.didDeselectItemAt(list, {0, 1});
    EXPECT_EQ(helper().calls.last(), "enableSleep") << "deselecting asks the helper even while off";
    EXPECT_FALSE(defaults().boolForKey(KeepAwakeSwitch::kKeepAwakeDisableSleep));
}

TEST_F(KeepAwake, ATimedTurnOffWithTheLidOptionReenablesLidSleep) {
    laptop();
    setInterval(300);
    defaults().set(KeepAwakeSwitch::kKeepAwakeDisableSleep, true);
    KeepAwakeSwitch item;
    turnOn(item);
    advance(300s);
    EXPECT_EQ(helper().calls, (QStringList{"disableSleep", "enableSleep"}));
}

// The lid option holds logind's lid switch while on, so closing the lid does
// not suspend, and gives it back when turned off in any way.
TEST_F(KeepAwake, TheLidOptionHoldsTheLidSwitchWhileOn) {
    laptop();
    setInterval(300);
    KeepAwakeSwitch item;
    turnOn(item);
    advance(0ms);
    EXPECT_FALSE(lidSwitch.isHeld()) << "not without the option";
    item.didSelectItemAt(list, {0, 1});
    advance(0ms);
    EXPECT_TRUE(lidSwitch.isHeld());
    EXPECT_EQ(item.statusInfo()->isError(), false);
    advance(300s);
    EXPECT_FALSE(lidSwitch.isHeld()) << "a timed turn-off gives it back";

    turnOn(item);
    advance(0ms);
    EXPECT_TRUE(lidSwitch.isHeld());
    item.setState(StateValue::off);
    item.operate(StateValue::off, nullptr);
    EXPECT_FALSE(lidSwitch.isHeld());

    // Refused (no logind, no right to it): the row says closing the lid still suspends.
    lidSwitch.refusal = "Access denied";
    turnOn(item);
    advance(0ms);
    EXPECT_EQ(*item.statusInfo(), StatusInfo::error("Closing the lid still suspends: Access denied"));
    item.didDeselectItemAt(list, {0, 1});
    EXPECT_NE(item.statusInfo(), StatusInfo::error("Closing the lid still suspends: Access denied"));
}

// While on, the lid row's tick tells whether closing the lid is blocked now,
// whatever the power settings (or a missing helper) say.
TEST_F(KeepAwake, TheLidRowsCheckMarkShowsWhetherTheLidIsHeld) {
    laptop();
    KeepAwakeSwitch item;
    defaults().set(KeepAwakeSwitch::kKeepAwakeDisableSleep, true);
    std::unique_ptr<DropDownViewItem> offRow(item.item(&list, {0, 1}));
    EXPECT_TRUE(offRow->isSelected) << "while off, the choice";
    EXPECT_FALSE(offRow->checkImageView->isHidden());

    setPmsetOutput(" SleepDisabled 0\n");
    for (const auto& [refusal, held] : {std::pair{"", true}, {"Access denied", false}}) {
        lidSwitch.refusal = QString::fromLatin1(refusal);
        turnOn(item);
        advance(0ms);
        std::unique_ptr<DropDownViewItem> row(item.item(&list, {0, 1}));
        EXPECT_EQ(row->isSelected, held) << refusal;
        EXPECT_EQ(row->checkImageView->isHidden(), !held) << refusal;
        item.setState(StateValue::off);
        item.operate(StateValue::off, nullptr);
    }
}

// On with the lid option at the end of the last run: the lid is held again at
// start, and a switch taken off the panel gives back all it held.
TEST_F(KeepAwake, ARestartHoldsTheLidAgainAndRemovingTheSwitchGivesItBack) {
    laptop();
    defaults().set(KeepAwakeSwitch::kKeepAwakeDisableSleep, true);
    {
        KeepAwakeSwitch item;
        turnOn(item);
        advance(0ms);
        ASSERT_TRUE(lidSwitch.isHeld());
    }
    EXPECT_FALSE(lidSwitch.isHeld()) << "the switch that went gives the lid back";
    EXPECT_EQ(runningChildren(), 0);

    auto restarted = std::make_unique<KeepAwakeSwitch>();
    advance(0ms);
    EXPECT_EQ(restarted->currentState(), StateValue::on);
    EXPECT_TRUE(lidSwitch.isHeld()) << "held again at start";
    restarted->setState(StateValue::on);
    std::unique_ptr<DropDownViewItem> row(restarted->item(&list, {0, 1}));
    EXPECT_TRUE(row->isSelected);
    restarted.reset();
    EXPECT_FALSE(lidSwitch.isHeld());
    EXPECT_EQ(runningChildren(), 0);
}

// A panel reload makes the new switch before the old one goes (a Customize
// change, a recorded shortcut): what the old one held passes to the new one,
// with no moment without it, and a switch taken off the panel for good gives
// everything back.
TEST_F(KeepAwake, AReloadHandsTheLidAndTheChildOverAndARemovalGivesThemBack) {
    laptop();
    setInterval(300);
    defaults().set(KeepAwakeSwitch::kKeepAwakeDisableSleep, true);
    auto old = std::make_unique<KeepAwakeSwitch>();
    turnOn(*old);
    advance(0ms);
    ASSERT_TRUE(lidSwitch.isHeld());
    ASSERT_EQ(runningChildren(), 1);
    const QDateTime turnOff = *old->turnOffDate();

    auto next = std::make_unique<KeepAwakeSwitch>();
    advance(0ms);
    old.reset();
    advance(0ms);
    EXPECT_EQ(lidSwitch.blocks, 1) << "logind holds one block throughout";
    EXPECT_EQ(lidSwitch.requests, 1) << "the block was never given back and asked for again";
    EXPECT_EQ(lidSwitch.releases, 0);
    EXPECT_EQ(runningChildren(), 1);
    EXPECT_EQ(t.processes().started.size(), 1u) << "the child passes on, no second one starts";
    EXPECT_EQ(next->currentState(), StateValue::on);
    EXPECT_EQ(next->turnOffDate(), turnOff) << "the turn-off stays where it was";
    EXPECT_EQ(next->statusInfo()->isError(), false);

    // The turn-off still happens, once, on the switch that is left.
    advance(300s);
    EXPECT_EQ(next->currentState(), StateValue::off);
    EXPECT_EQ(helper().calls, (QStringList{"disableSleep", "enableSleep"}));
    EXPECT_EQ(lidSwitch.blocks, 0);

    turnOn(*next);
    advance(0ms);
    ASSERT_EQ(lidSwitch.blocks, 1);
    next.reset();
    EXPECT_EQ(lidSwitch.blocks, 0) << "a removal gives the lid back";
    EXPECT_EQ(runningChildren(), 0) << "and ends the child";
}

struct LidNotification : KeepAwake {
    LidNotification() {
        laptop();
        defaults().set(KeepAwakeSwitch::kKeepAwakeDisableSleep, true);
    }
};

TEST_F(LidNotification, OnBatteryOneNotificationFollowsASecondLater) {
    powerSource.seconds = 5400;
    KeepAwakeSwitch item;
    const QDateTime start = now();
    turnOn(item);
    advance(5s);
    ASSERT_EQ(notificationCenter.added.size(), 1u);
    EXPECT_EQ(notificationCenter.added[0].request.identifier, "KeepAwakeSwitch");
    EXPECT_EQ(notificationCenter.added[0].request.title, "Sleep Is Disabled");
    EXPECT_EQ(notificationCenter.added[0].at, start.addSecs(1));
}

TEST_F(LidNotification, AnUnknownEstimateCountsAsBattery) {
    powerSource.seconds = PowerSource::kUnknown;
    KeepAwakeSwitch item;
    turnOn(item);
    advance(5s);
    EXPECT_EQ(notificationCenter.added.size(), 1u);
}

TEST_F(LidNotification, OnMainsOrAfterAFailureNothingIsPosted) {
    KeepAwakeSwitch item;
    turnOn(item);
    advance(5s);
    powerSource.seconds = 600;
    helper().status = 1;
    item.operate(StateValue::off, nullptr);
    turnOn(item);
    advance(5s);
    EXPECT_TRUE(notificationCenter.added.empty());
}

TEST_F(LidNotification, WithNotificationsDeniedThePromptIsShownInstead) {
    test::FakeAlertPresenter alerts;
    NoStatusItemHost host;
    AppDelegate::Services services;
    services.statusItemHost = &host;
    services.alerts = &alerts;
    services.makePanel = [] { return nullptr; };
    AppDelegate delegate(t.env(), services);
    powerSource.seconds = 5400;
    notificationCenter.granted = false;
    KeepAwakeSwitch item;
    turnOn(item);
    advance(5s);
    EXPECT_TRUE(notificationCenter.added.empty());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, "Sleep Is Disabled");
}

} // namespace
