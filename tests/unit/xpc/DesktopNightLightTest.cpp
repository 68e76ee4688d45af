// Night Shift on the desktop's night light, through the service object, over
// desktop settings held in memory and a virtual clock in Europe/Berlin.

#include "xpc-service/DesktopNightLight.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/VirtualScheduler.h"
#include "platform/settings/NightLightService.h"
#include "tests/support/FakeDesktopSettings.h"
#include "xpc-service/DisplayColourState.h"
#include "xpc-service/ZelVarnisXPC.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;
using namespace std::chrono_literals;

namespace {

// Every fixture starts on this January day, so the sun times behind the automatic-schedule cases
// are the same on each run.
const QDate kDay(2026, 1, 6);

// Builds a key under the night light's schema the same way the code under test names its own keys,
// so reads here see what it wrote.
DesktopSettingKey colour(const char* key) {
    return DesktopSettingKey::gsettings(QLatin1String(DesktopNightLight::kSchema), QLatin1String(key));
}

// Members are built in declaration order: the scheduler before the fake desktop that takes it, the
// temporary directory before the night light and service that take its path, and the night light
// before the service that holds a pointer to it.
struct DesktopNightLightTest : ::testing::Test {
    // The virtual clock starts at 14:30 local time on kDay, handed to the scheduler in UTC.
    VirtualScheduler scheduler{QDateTime(kDay, QTime(14, 30), Qt::LocalTime).toUTC()};
    test::FakeDesktopSettings desktop{scheduler};
    QTemporaryDir state;
    // Built with three arguments, without the colour-daemon argument that the later test passes
    // in.
    DesktopNightLight light{desktop, scheduler.clock(), state.path()};
    ZelVarnisXPC service{state.path(), &light};

    // GNOME's defaults, with the user's own hours.
    DesktopNightLightTest() {
        desktop.install(colour(DesktopNightLight::kEnabledKey), false);
        // Automatic mode is on, but with the coordinates below no place is known, so the manual
        // 21:30 to 07:00 hours decide.
        desktop.install(colour(DesktopNightLight::kAutomaticKey), true);
        desktop.install(colour(DesktopNightLight::kFromKey), 21.5);
        desktop.install(colour(DesktopNightLight::kToKey), 7.0);
        // (91, 181) lies outside any latitude and longitude, which the code under test reads as no
        // place known.
        desktop.install(colour(DesktopNightLight::kCoordinatesKey), QVariantList{91.0, 181.0});
    }

    // Reads the fake desktop directly, so these show what was written to the keys, not what the
    // service reports.
    QVariant value(const char* key) const { return desktop.value(colour(key)); }
    double hours(const char* key) const { return value(key).toDouble(); }
    // Whether the present manual hours cover the current local time, to the minute: at 14:30 the
    // hour passed is 14.5.
    bool holdsNow() const {
        const QTime now = scheduler.now().toLocalTime().time();
        return DesktopNightLight::hoursHold(hours(DesktopNightLight::kFromKey), hours(DesktopNightLight::kToKey),
                                            now.hour() + now.minute() / 60.0);
    }
    // Jumps the wall clock by the difference to the given time on today's local date, so an
    // earlier time moves the clock backwards; 06:30 after 23:00 lands on the same day, not the
    // next.
    void setLocalTime(QTime time) {
        scheduler.jumpWallClock(std::chrono::milliseconds(
            scheduler.now().msecsTo(QDateTime(scheduler.now().toLocalTime().date(), time, Qt::LocalTime))));
    }
    // Calls one getter with a reply that keeps the answer, then runs queued work so the
    // asynchronous reads can finish; nullopt means no reply came.
    std::optional<bool> ask(void (ZelVarnisXPC::*question)(ZelVarnisXPCProtocol::BoolReply)) {
        std::optional<bool> answer;
        (service.*question)([&](bool value) { answer = value; });
        scheduler.runPending();
        return answer;
    }
    std::optional<bool> tintsNow() { return ask(&ZelVarnisXPC::getNightShiftEnabledWithReply); }
    std::optional<bool> scheduled() { return ask(&ZelVarnisXPC::getAutoScheduleEnabledWithReply); }
    // True while the state file still holds the record of the user's keys and what was written
    // over them; it is expected gone whenever the keys are the user's own again.
    bool userHoursKept() const {
        return plist::readFile(QDir(state.path()).filePath(QLatin1String(DisplayColourState::kFileName)))
            .value_or(QVariant())
            .toMap()
            .contains(QLatin1String(DisplayColourState::kNightLightUserSchedule));
    }
};

TEST(DesktopNightLightHours, FollowTheDesktopsRuleAcrossMidnightAndForAWholeDay) {
    const struct {
        double from, to, hour;
        bool holds;
    } cases[]{
        {20, 6, 22, true},         {20, 6, 3, true},          {20, 6, 6, true},          {20, 6, 6.01, false},
        {20, 6, 20, false},        {20, 6, 12, false},        {8, 18, 12, true},         {8, 18, 19, false},
        {14.5, 14.5, 14.5, false}, {14.5, 14.5, 14.51, true}, {14.5, 14.5, 14.49, true}, {14.5, 14.5, 2, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopNightLight::hoursHold(c.from, c.to, c.hour), c.holds)
            << c.from << "-" << c.to << " at " << c.hour;
}

TEST_F(DesktopNightLightTest, TurnedOnDirectlyItTintsAtOnceAllDayAndOffPutsTheUsersScheduleBack) {
    // At 14:30 the user's schedule (21:30 to 07:00, off) does not tint, so a whole day of manual
    // hours is written, starting a minute before now.
    service.setNightShiftEnabled(true);
    // Asked before anything reached the desktop: answered after the change.
    EXPECT_EQ(tintsNow(), true);
    EXPECT_EQ(value(DesktopNightLight::kEnabledKey), QVariant(true));
    EXPECT_EQ(value(DesktopNightLight::kAutomaticKey), QVariant(false)) << "the automatic schedule waits for sunset";
    EXPECT_TRUE(holdsNow());
    // The whole day starts at 14:29, one minute before the clock, so 14:30 itself lies inside the
    // window (from, from + 24].
    EXPECT_EQ(hours(DesktopNightLight::kFromKey), 14 + 29 / 60.0);
    EXPECT_EQ(scheduled(), false) << "a restart must not read a schedule the user never chose";
    // All three times lie within the whole-day window; 14:29:30 counts as about 14.4917, just past
    // the 14.4833 start, so it still tints.
    for (const QTime later : {QTime(23, 0), QTime(6, 30), QTime(14, 29, 30)}) {
        setLocalTime(later);
        EXPECT_EQ(tintsNow(), true) << later.toString().toStdString();
    }

    // Off restores the four keys from the kept record and, as they then match the user's, removes
    // the record.
    service.setNightShiftEnabled(false);
    EXPECT_EQ(tintsNow(), false);
    EXPECT_EQ(value(DesktopNightLight::kEnabledKey), QVariant(false));
    EXPECT_EQ(value(DesktopNightLight::kAutomaticKey), QVariant(true));
    EXPECT_EQ(hours(DesktopNightLight::kFromKey), 21.5);
    EXPECT_EQ(hours(DesktopNightLight::kToKey), 7.0);
    EXPECT_FALSE(userHoursKept());
}

TEST_F(DesktopNightLightTest, TurningOnAgainKeepsTheUsersHoursAndHoursChangedMeanwhileStay) {
    service.setNightShiftEnabled(true);
    scheduler.runPending();
    // A later time, so the second on writes a different whole-day start over the first.
    setLocalTime(QTime(18, 0));
    // The second on recognises the first one's whole day as written, maps the keys back to 21:30
    // to 07:00 and keeps those as the user's again; the three calls queue and run in order.
    service.setNightShiftEnabled(true);
    service.setNightShiftEnabled(false);
    scheduler.runPending();
    EXPECT_EQ(hours(DesktopNightLight::kFromKey), 21.5) << "the first hours kept are the user's";
    EXPECT_EQ(hours(DesktopNightLight::kToKey), 7.0);

    service.setNightShiftEnabled(true);
    scheduler.runPending();
    // The user sets hours in the desktop's own settings while it is on.
    desktop.change(colour(DesktopNightLight::kFromKey), 22.0);
    desktop.change(colour(DesktopNightLight::kToKey), 5.0);
    service.setNightShiftEnabled(false);
    scheduler.runPending();
    EXPECT_EQ(hours(DesktopNightLight::kFromKey), 22.0);
    EXPECT_EQ(hours(DesktopNightLight::kToKey), 5.0);
    // The mode follows the hours: with the hours changed, the manual mode the desktop showed when
    // the user set them stays.
    EXPECT_EQ(value(DesktopNightLight::kAutomaticKey), QVariant(false));
    EXPECT_EQ(value(DesktopNightLight::kEnabledKey), QVariant(false));
}

TEST_F(DesktopNightLightTest, TheScheduleIsTheAutomaticOneAndTellsWhetherItTintsNow) {
    struct Case {
        QVariantList coordinates;
        QTime time;
        bool tints;
    };
    // Each case sets the coordinates, then the local time, and asks whether it tints; the
    // automatic mode uses that day's sunset and sunrise only when the place is known and both
    // exist.
    const Case cases[]{
        // Berlin in January: dark from about 16:15 to 08:15.
        {{52.52, 13.405}, QTime(14, 30), false},
        {{52.52, 13.405}, QTime(17, 0), true},
        {{52.52, 13.405}, QTime(7, 0), true},
        // No place known yet: the manual hours, as the desktop does.
        {{91.0, 181.0}, QTime(17, 0), false},
        {{91.0, 181.0}, QTime(22, 0), true},
        // A polar night has no sunset: the manual hours again.
        {{80.0, 0.0}, QTime(12, 0), false},
    };
    // Schedule on means the user's keys with enabled and automatic both set.
    service.setAutoScheduleEnabled(true);
    scheduler.runPending();
    EXPECT_EQ(value(DesktopNightLight::kEnabledKey), QVariant(true));
    EXPECT_EQ(value(DesktopNightLight::kAutomaticKey), QVariant(true));
    EXPECT_EQ(scheduled(), true);
    for (const Case& c : cases) {
        // The keys are read afresh on every question, so a new place takes effect at once.
        desktop.change(colour(DesktopNightLight::kCoordinatesKey), c.coordinates);
        setLocalTime(c.time);
        EXPECT_EQ(tintsNow(), c.tints) << c.coordinates[0].toDouble() << " at " << c.time.toString().toStdString();
    }

    // Schedule off only clears enabled here, as the user's keys are automatic; the question right
    // after is queued behind the change.
    service.setAutoScheduleEnabled(false);
    EXPECT_EQ(tintsNow(), false) << "off means no tint tonight either";
    EXPECT_EQ(value(DesktopNightLight::kEnabledKey), QVariant(false));
    EXPECT_EQ(scheduled(), false);
}

TEST_F(DesktopNightLightTest, TheScheduleTakingOverFromADirectTurnOnRestoresTheUsersHours) {
    // Both calls are queued before anything runs: the direct on writes a whole day, then the
    // schedule takes the user's keys, on and automatic, which brings 21:30 to 07:00 back.
    service.setNightShiftEnabled(true);
    service.setAutoScheduleEnabled(true);
    scheduler.runPending();
    EXPECT_EQ(value(DesktopNightLight::kAutomaticKey), QVariant(true));
    EXPECT_EQ(value(DesktopNightLight::kEnabledKey), QVariant(true));
    EXPECT_EQ(hours(DesktopNightLight::kFromKey), 21.5);
    EXPECT_EQ(hours(DesktopNightLight::kToKey), 7.0);
    // The schedule turned off again: the user's night light, off as it was.
    service.setAutoScheduleEnabled(false);
    scheduler.runPending();
    // Off finds enabled still as written and hands back the user's off; with all four keys the
    // user's again the record is removed.
    EXPECT_EQ(value(DesktopNightLight::kEnabledKey), QVariant(false));
    EXPECT_EQ(value(DesktopNightLight::kAutomaticKey), QVariant(true));
    EXPECT_FALSE(userHoursKept());
}

// Whatever the toggle runs (the schedule or Night Shift itself), on and off
// give back the user's own mode, hours and night light; a key the user
// changes in the desktop meanwhile is theirs.
TEST_F(DesktopNightLightTest, AnySequenceOfOnAndOffGivesBackTheUsersOwnKeys) {
    // One starting state per row: off and manual, the fixture's off and automatic, and on with
    // manual hours that do not cover 14:30.
    struct Own {
        bool enabled, automatic;
        double from, to;
    };
    const Own owns[] = {{false, false, 22.0, 6.5}, {false, true, 21.5, 7.0}, {true, false, 22.0, 6.5}};
    using Step = void (ZelVarnisXPC::*)(bool);
    // Every sequence ends with an off, after one or two ons through the direct switch, the
    // schedule, or both.
    const std::vector<std::vector<std::pair<Step, bool>>> sequences{
        {{&ZelVarnisXPC::setAutoScheduleEnabled, true}, {&ZelVarnisXPC::setAutoScheduleEnabled, false}},
        {{&ZelVarnisXPC::setNightShiftEnabled, true}, {&ZelVarnisXPC::setNightShiftEnabled, false}},
        {{&ZelVarnisXPC::setNightShiftEnabled, true},
         {&ZelVarnisXPC::setAutoScheduleEnabled, true},
         {&ZelVarnisXPC::setNightShiftEnabled, false}},
        {{&ZelVarnisXPC::setAutoScheduleEnabled, true},
         {&ZelVarnisXPC::setNightShiftEnabled, true},
         {&ZelVarnisXPC::setAutoScheduleEnabled, false}},
    };
    // Each pass first sets the user's four keys itself, so it starts from its own row rather than
    // from what the previous pass left.
    for (const Own& own : owns)
        for (std::size_t n = 0; n < sequences.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "own " << own.enabled << own.automatic << " sequence " << n);
            desktop.change(colour(DesktopNightLight::kEnabledKey), own.enabled);
            desktop.change(colour(DesktopNightLight::kAutomaticKey), own.automatic);
            desktop.change(colour(DesktopNightLight::kFromKey), own.from);
            desktop.change(colour(DesktopNightLight::kToKey), own.to);
            // All steps of a sequence are queued before runPending, and each reads the keys the
            // previous one wrote.
            for (const auto& [step, on] : sequences[n])
                (service.*step)(on);
            scheduler.runPending();
            EXPECT_EQ(value(DesktopNightLight::kEnabledKey), QVariant(own.enabled));
            EXPECT_EQ(value(DesktopNightLight::kAutomaticKey), QVariant(own.automatic));
            EXPECT_EQ(hours(DesktopNightLight::kFromKey), own.from);
            EXPECT_EQ(hours(DesktopNightLight::kToKey), own.to);
            EXPECT_FALSE(userHoursKept());
        }

    // On, then the user turns the night light off in the desktop: off keeps it
    // off and gives the user's hours and mode back.
    desktop.change(colour(DesktopNightLight::kEnabledKey), false);
    // From and to are left at 22 and 6.5 by the last pass of the loop, which is why 22 is expected
    // below.
    desktop.change(colour(DesktopNightLight::kAutomaticKey), true);
    service.setNightShiftEnabled(true);
    scheduler.runPending();
    // The user turns the night light off in the desktop while Night Shift has it on.
    desktop.change(colour(DesktopNightLight::kEnabledKey), false);
    // Enabled no longer matches the written true, so off keeps the user's off; the whole-day hours
    // still match what was written and give way to 22 to 6.5.
    service.setNightShiftEnabled(false);
    scheduler.runPending();
    EXPECT_EQ(value(DesktopNightLight::kEnabledKey), QVariant(false));
    EXPECT_EQ(value(DesktopNightLight::kAutomaticKey), QVariant(true));
    EXPECT_EQ(hours(DesktopNightLight::kFromKey), 22.0);
}

// The colour daemon's "off until tomorrow", answered on a later turn; no
// answer at all stands for a desktop where no daemon runs.
class FakeNightLightService final : public NightLightService {
public:
    explicit FakeNightLightService(Scheduler& scheduler) : scheduler_(scheduler) {}
    // The answer is posted, so it arrives only when the scheduler runs; nullopt while not running.
    void disabledUntilTomorrow(Answer done) override {
        const std::optional<bool> answer = running ? std::optional<bool>(disabled) : std::nullopt;
        scheduler_.post([done, answer] { done(answer); });
    }
    // Every request is recorded, even when not running; the state changes and taken is true only
    // while running.
    void setDisabledUntilTomorrow(bool value, Taken done) override {
        sets << value;
        if (running)
            disabled = value;
        const bool taken = running;
        scheduler_.post([done, taken] { done(taken); });
    }
    // Hands back a default Cancellable and never calls the callback.
    Cancellable watch(std::function<void()>) override { return {}; }

    bool running = true;
    bool disabled = false;
    // Each value asked for through setDisabledUntilTomorrow, in order.
    QList<bool> sets;

private:
    Scheduler& scheduler_;
};

// The user's own manual evening, tinting now: off is "not now", never the end
// of their schedule. With the colour daemon its "off until tomorrow" changes;
// without one the keys stay and the night light reads off until the evening
// is over, and tints again the next evening.
TEST_F(DesktopNightLightTest, OffWhileTheUsersOwnScheduleTintsIsNotNow) {
    // A daemon-backed night light on the same state directory, shadowing the fixture's own.
    FakeNightLightService daemon(scheduler);
    DesktopNightLight light(desktop, scheduler.clock(), state.path(), &daemon);
    ZelVarnisXPC withDaemon(state.path(), &light);
    // Like ask, but for any service.
    const auto tints = [&](ZelVarnisXPC& on) {
        std::optional<bool> answer;
        on.getNightShiftEnabledWithReply([&](bool value) { answer = value; });
        scheduler.runPending();
        return answer;
    };
    // The user's own manual evening, 14:00 to 16:00, switched on, so 14:30 tints.
    desktop.change(colour(DesktopNightLight::kAutomaticKey), false);
    desktop.change(colour(DesktopNightLight::kFromKey), 14.0);
    desktop.change(colour(DesktopNightLight::kToKey), 16.0);
    desktop.change(colour(DesktopNightLight::kEnabledKey), true);
    // Snapshot of every desktop write so far, to show that Night Shift adds none.
    const QList<std::pair<DesktopSettingKey, QVariant>> writesBefore = desktop.writes();

    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "with the daemon" : "without a daemon");
        daemon.running = running;
        setLocalTime(QTime(14, 30));
        ASSERT_EQ(tints(withDaemon), true);
        // With the daemon, off finds the user's schedule tinting now and asks the daemon for off
        // until tomorrow, on asks it back, giving sets true, false, true.
        for (const bool on : {false, true, false}) {
            withDaemon.setNightShiftEnabled(on);
            EXPECT_EQ(tints(withDaemon), on);
        }
        EXPECT_EQ(desktop.writes(), writesBefore) << "the user's keys are never written";
        if (running) {
            EXPECT_EQ(daemon.sets, (QList<bool>{true, false, true}));
            daemon.disabled = false; // the daemon ends it itself once the evening is over
        } else {
            EXPECT_TRUE(daemon.sets.isEmpty()) << "no daemon, nothing to tell";
            // Without a daemon, the last off noted off until the end of this stretch: local
            // midnight plus 16 hours, today's 16:00.
            setLocalTime(QTime(15, 59));
            EXPECT_EQ(tints(withDaemon), false) << "off until the evening is over";
            // After 16:00 the note has run out, but 16:01 lies outside the 14:00 to 16:00 hours
            // anyway.
            setLocalTime(QTime(16, 1));
            EXPECT_EQ(tints(withDaemon), false);
            scheduler.jumpWallClock(std::chrono::hours(22)); // the next day, 14:01
            EXPECT_EQ(tints(withDaemon), true) << "the next evening tints again";
        }
        daemon.sets.clear();
    }
}

// The bare fake has no night light keys installed; the expected answer comes from the simulated
// display, and nothing may be written to the desktop.
TEST_F(DesktopNightLightTest, WithoutTheDesktopsNightLightTheSimulatedDisplayAnswers) {
    test::FakeDesktopSettings bare(scheduler);
    DesktopNightLight none(bare, scheduler.clock(), state.path());
    ZelVarnisXPC simulated(state.path(), &none);
    simulated.setNightShiftEnabled(true);
    scheduler.runPending();
    std::optional<bool> answer;
    simulated.getNightShiftEnabledWithReply([&](bool on) { answer = on; });
    scheduler.runPending();
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(bare.writes().isEmpty());
}

} // namespace
