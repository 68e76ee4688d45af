// The dark-mode switch on virtual time in Europe/Berlin: the schedules it
// arms, what they do when they fire, waking, the location timeline, the
// Option rule, the option list and the settings view.

#include "Zel_Varnis/core/Utilities.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/switches/display/DarkModeSchedule.h"
#include "Zel_Varnis/switches/display/EnableDarkModePreferences.h"
#include "Zel_Varnis/switches/display/SunriseSunset/SunriseSunset.h"
#include "platform/services/Analytics.h"
#include "tests/unit/darkmode/DarkModeFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

using namespace zv;
using namespace std::chrono_literals;

namespace {

const QDate kDay(2026, 1, 6);
QDateTime local(const QDate& day, int h, int m) {
    return QDateTime(day, QTime(h, m), Qt::LocalTime);
}

struct EnableDarkModeSwitchTest : test::DarkModeFixture {};

TEST_F(EnableDarkModeSwitchTest, CustomTimesArmTheRightTimerAndFlipTheAppearanceWhenItFires) {
    const struct {
        QTime from, to, now;
        bool darkNow;
        QDateTime fire;
        bool darkAfterFire;
    } cases[]{
        // Dark in the night: 18:00 to 06:00.
        {QTime(18, 0), QTime(6, 0), QTime(12, 0), false, local(kDay, 18, 0), true},
        {QTime(18, 0), QTime(6, 0), QTime(20, 0), true, local(kDay.addDays(1), 6, 0), false},
        {QTime(18, 0), QTime(6, 0), QTime(3, 0), true, local(kDay, 6, 0), false},
        // Dark by day: 08:00 to 20:00.
        {QTime(8, 0), QTime(20, 0), QTime(7, 0), false, local(kDay, 8, 0), true},
        {QTime(8, 0), QTime(20, 0), QTime(12, 0), true, local(kDay, 20, 0), false},
        {QTime(8, 0), QTime(20, 0), QTime(21, 0), false, local(kDay.addDays(1), 8, 0), true},
    };
    for (const auto& c : cases) {
        test::DarkModeWorld f;
        f.setLocalNow(kDay, c.now);
        f.setDark(!c.darkNow); // the switch has to change it
        f.setCustomTimes(c.from, c.to);
        f.setSchedule(DarkModeSwitchType::customTime, true);
        EnableDarkModeSwitch item;
        const std::string label = (c.from.toString() + " " + c.to.toString() + " at " + c.now.toString()).toStdString();
        EXPECT_EQ(f.dark(), c.darkNow) << label;
        EXPECT_EQ(f.armedDate(item), c.fire) << label;
        EXPECT_EQ(item.currentState(), StateValue::on) << label;

        f.advanceTo(c.fire.addMSecs(-1));
        EXPECT_EQ(f.dark(), c.darkNow) << label << " (never early)";
        f.advance(1ms);
        EXPECT_EQ(f.dark(), c.darkAfterFire) << label;
        // The next timer is armed at once, for the other end of the period.
        ASSERT_TRUE(f.armedDate(item)) << label;
        EXPECT_GT(*f.armedDate(item), c.fire) << label;
    }
}

TEST_F(EnableDarkModeSwitchTest, StatusTellsTheNextChangeWithTheFormattedTime) {
    setLocalNow(kDay, QTime(12, 0));
    setCustomTimes(QTime(18, 0), QTime(6, 0));
    setSchedule(DarkModeSwitchType::customTime, true);
    EnableDarkModeSwitch item;
    const auto& texts = *t.env().localization;
    EXPECT_EQ(item.statusInfo(), StatusInfo::info(texts.localizedFormat(
                                     "will-turn-on-at-%@", {menuBarTimeFormatter().string(local(kDay, 18, 0))})));
    advanceTo(local(kDay, 18, 0));
    EXPECT_EQ(item.statusInfo(), StatusInfo::info(texts.localizedFormat(
                                     "will-turn-off-at-%@", {menuBarTimeFormatter().string(local(kDay, 6, 0))})));
    EXPECT_TRUE(item.statusInfo()->text.startsWith("Turns off at"));
    item.operate(StateValue::off, {});
    EXPECT_FALSE(item.statusInfo());
    EXPECT_FALSE(armedDate(item));
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_EQ(t.defaults().object(DarkModeViewModel::kEnableAutoSchedule), QVariant(false));
}

TEST_F(EnableDarkModeSwitchTest, EqualTimesTurnDarkAndAtOnceLightAgainThenWaitADay) {
    setLocalNow(kDay, QTime(12, 0));
    setCustomTimes(QTime(18, 0), QTime(18, 0));
    setSchedule(DarkModeSwitchType::customTime, true);
    EnableDarkModeSwitch item;
    EXPECT_FALSE(dark());
    EXPECT_EQ(armedDate(item), local(kDay, 18, 0));
    int writes = 0;
    auto counter = global()->observe(DarkModeKeys::kInterfaceStyle, [&](const QString&, const QVariant&) { ++writes; });
    advanceTo(local(kDay, 18, 0));
    EXPECT_EQ(writes, 2); // dark, then light
    EXPECT_FALSE(dark());
    EXPECT_EQ(armedDate(item), local(kDay.addDays(1), 18, 0));
}

// Every sunrise and sunset makes exactly one change, at its own moment: also
// where the next morning's sunrise is minutes later than the evening's, and
// across both changes of the clocks.
TEST_F(EnableDarkModeSwitchTest, SunriseScheduleChangesTheAppearanceOnceAtEachSunriseAndSunset) {
    const Location berlin{52.52, 13.405};
    const auto sun = [&](const QDate& day) {
        return SunriseSunset(local(day, 12, 0), berlin.latitude, berlin.longitude);
    };
    const struct {
        const char* name;
        QDate day;
        QTime now;
        bool darkNow;
        std::optional<QDateTime> fire;
    } cases[]{
        {"at night", kDay, QTime(3, 0), true, sun(kDay).sunrise()},
        {"by day", kDay, QTime(14, 0), false, sun(kDay).sunset()},
        {"in the evening", kDay, QTime(23, 0), true, sun(kDay.addDays(1)).sunrise()},
        {"before 15 August", QDate(2026, 8, 14), QTime(23, 0), true, sun(QDate(2026, 8, 15)).sunrise()},
        {"before 1 October", QDate(2026, 9, 30), QTime(23, 0), true, sun(QDate(2026, 10, 1)).sunrise()},
        {"before summer time", QDate(2026, 3, 28), QTime(23, 0), true, sun(QDate(2026, 3, 29)).sunrise()},
        {"before winter time", QDate(2026, 10, 24), QTime(23, 0), true, sun(QDate(2026, 10, 25)).sunrise()},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.fire) << c.name;
        test::DarkModeWorld f;
        f.setLocalNow(c.day, c.now);
        f.setDark(!c.darkNow);
        f.storeLocation(berlin.latitude, berlin.longitude);
        f.setSchedule(DarkModeSwitchType::sunriseToSunset, true);
        EnableDarkModeSwitch item;
        EXPECT_EQ(f.dark(), c.darkNow) << c.name;
        EXPECT_EQ(f.armedDate(item).value_or(QDateTime()).toString(Qt::ISODate),
                  c.fire->toLocalTime().toString(Qt::ISODate))
            << c.name;
        EXPECT_EQ(f.locations.starts, 0) << c.name;

        QList<std::pair<QDateTime, bool>> writes;
        auto recorder = f.global()->observe(DarkModeKeys::kInterfaceStyle, [&](const QString&, const QVariant&) {
            writes.append({f.localNow(), f.dark()});
        });
        // Past the change and well into the period it begins.
        f.advanceTo(c.fire->addSecs(4 * 3600));
        ASSERT_EQ(writes.size(), 1) << c.name;
        EXPECT_EQ(writes[0].first.toString(Qt::ISODate), c.fire->toLocalTime().toString(Qt::ISODate)) << c.name;
        EXPECT_EQ(writes[0].second, !c.darkNow) << c.name;
        ASSERT_TRUE(f.armedDate(item)) << c.name;
        EXPECT_GT(*f.armedDate(item), c.fire->addSecs(4 * 3600)) << c.name;
    }
}

TEST_F(EnableDarkModeSwitchTest, WakingAfterTheFireDateFiresTheTimerAtOnce) {
    setLocalNow(kDay, QTime(12, 0));
    setCustomTimes(QTime(18, 0), QTime(6, 0));
    setSchedule(DarkModeSwitchType::customTime, true);
    EnableDarkModeSwitch item;
    wake.wake();
    EXPECT_FALSE(dark());            // not yet due
    t.scheduler().jumpWallClock(7h); // asleep past 18:00
    wake.wake();
    EXPECT_TRUE(dark());
    EXPECT_EQ(armedDate(item), local(kDay.addDays(1), 6, 0));
}

TEST_F(EnableDarkModeSwitchTest, ALocationErrorWithoutAStoredPlaceDisablesTheRowThenEndsTheSchedule) {
    setLocalNow(kDay, QTime(12, 0));
    setSchedule(DarkModeSwitchType::sunriseToSunset, true);
    EnableDarkModeSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    EXPECT_EQ(locations.starts, 1);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.state(), StateValue::on);
    EXPECT_EQ(item.statusInfo(), StatusInfo::info(t.env().localization->localized("dark-mode.requesting-location")));

    locations.fail("denied");
    advance(999ms);
    EXPECT_TRUE(row.buttonUpdates.empty());
    advance(1ms);
    ASSERT_EQ(row.buttonUpdates.size(), 1u);
    EXPECT_FALSE(row.buttonUpdates[0].isEnabled);
    ASSERT_TRUE(row.statusUpdates.back());
    EXPECT_TRUE(row.statusUpdates.back()->isError());
    EXPECT_TRUE(item.viewModel().autoScheduleIsToggledOn.value());
    advance(1s);
    EXPECT_FALSE(item.viewModel().isFetchingLocation.value());
    EXPECT_FALSE(item.viewModel().autoScheduleIsToggledOn.value());
    EXPECT_EQ(t.defaults().object(DarkModeViewModel::kEnableAutoSchedule), QVariant(false));
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(armedDate(item));
    const auto unavailable = StatusInfo::error(t.env().localization->localized("dark-mode.location-is-not-available"));
    advance(1min);
    EXPECT_EQ(item.statusInfo(), unavailable) << "the reason stays on the off row";

    // Turned on again: a new request, and the reason goes with it.
    item.viewModel().autoScheduleIsToggledOn = true;
    EXPECT_EQ(locations.starts, 2);
    EXPECT_EQ(item.statusInfo(), StatusInfo::info(t.env().localization->localized("dark-mode.requesting-location")));
    locations.deliver({Location{52.52, 13.405}});
    advance(1s);
    EXPECT_NE(item.statusInfo(), unavailable);
}

// A kept place more than a day old still schedules at once, and a new fix is
// asked for (the machine may have moved); a fresh one is not asked again.
TEST_F(EnableDarkModeSwitchTest, AKeptPlaceOlderThanADayAsksForANewFix) {
    setLocalNow(kDay, QTime(14, 0));
    setSchedule(DarkModeSwitchType::sunriseToSunset, true);
    const QDateTime now = t.scheduler().now();
    for (const auto& [age, asks] : {std::pair{1h, false}, {25h, true}}) {
        locations.starts = 0;
        ::zv::storeLocation(t.defaults(), QString::fromLatin1(DarkModeViewModel::kLocation), Location{48.14, 11.58},
                            now.addSecs(-std::chrono::duration_cast<std::chrono::seconds>(age).count()));
        EnableDarkModeSwitch item;
        EXPECT_TRUE(armedDate(item)) << age.count();
        EXPECT_TRUE(item.isEnabled()) << age.count();
        EXPECT_EQ(locations.starts, asks ? 1 : 0) << age.count();
        if (!asks)
            continue;
        item.currentState();
        EXPECT_EQ(locations.starts, 1) << "one request at a time";
        locations.deliver({Location{52.52, 13.405}});
        EXPECT_EQ(item.viewModel().location.value(), (Location{52.52, 13.405}));
        EXPECT_EQ(storedLocationDate(t.defaults(), QString::fromLatin1(DarkModeViewModel::kLocation)), now);
        item.currentState();
        EXPECT_EQ(locations.starts, 1) << "the new fix is fresh";
    }
}

TEST_F(EnableDarkModeSwitchTest, WithoutWakeSourceOrLocationServiceTheSunScheduleEndsAsAfterAnError) {
    t.env().provide<WakeMonitor>(nullptr);
    t.env().provide<ZelVarnisLocationManager>(nullptr);
    setLocalNow(kDay, QTime(12, 0));
    setSchedule(DarkModeSwitchType::sunriseToSunset, true);
    EnableDarkModeSwitch item;
    EXPECT_FALSE(item.isEnabled());
    advance(2s);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(item.viewModel().autoScheduleIsToggledOn.value());
    EXPECT_EQ(item.state(), StateValue::off);
}

TEST_F(EnableDarkModeSwitchTest, ALocationResultSettlesTheFetchOneSecondLater) {
    setLocalNow(kDay, QTime(14, 0));
    storeLocation(48.14, 11.58);
    setSchedule(DarkModeSwitchType::sunriseToSunset, true);
    EnableDarkModeSwitch item;
    EXPECT_TRUE(armedDate(item));
    // Forgetting the place asks for a new one.
    item.viewModel().location = std::nullopt;
    EXPECT_EQ(locations.starts, 1);
    EXPECT_FALSE(armedDate(item));

    // An error while a place is stored: the stored place serves, and the row comes back.
    locations.fail("no fix");
    EXPECT_EQ(item.viewModel().location.value(), (Location{48.14, 11.58}));
    EXPECT_TRUE(armedDate(item));
    EXPECT_FALSE(locations.running);
    EXPECT_FALSE(item.isEnabled());
    advance(1s);
    EXPECT_TRUE(item.isEnabled());

    // A fix: the first of the batch is used, and kept with its time.
    item.viewModel().location = std::nullopt;
    EXPECT_EQ(locations.starts, 2);
    const QDateTime fixed = t.scheduler().now();
    locations.deliver({Location{52.52, 13.405}, Location{1, 1}, Location{2, 2}});
    EXPECT_EQ(item.viewModel().location.value(), (Location{52.52, 13.405}));
    EXPECT_FALSE(locations.running);
    const QVariantMap stored = t.defaults().dictionary(DarkModeViewModel::kLocation).value;
    EXPECT_EQ(stored.value("latitude"), QVariant(52.52));
    EXPECT_EQ(stored.value("longitude"), QVariant(13.405));
    EXPECT_EQ(stored.value("timestamp"),
              QVariant(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).msecsTo(fixed) / 1000.0));
    advance(999ms);
    EXPECT_FALSE(item.isEnabled());
    advance(1ms);
    EXPECT_TRUE(item.isEnabled());

    // The next start schedules with the kept place and asks for none.
    EnableDarkModeSwitch next;
    EXPECT_EQ(next.viewModel().location.value(), (Location{52.52, 13.405}));
    EXPECT_TRUE(armedDate(next));
    EXPECT_EQ(locations.starts, 2);
}

TEST_F(EnableDarkModeSwitchTest, OptionAloneSetsOrRemovesTheKeepLightKey) {
    EnableDarkModeSwitch item;
    const QString key = DarkModeKeys::kRequiresAquaAppearance;
    const struct {
        Qt::KeyboardModifiers held;
        StateValue requested;
        QVariant before, after;
    } cases[]{
        {Qt::AltModifier, StateValue::on, QVariant(), QVariant(true)},
        {Qt::AltModifier, StateValue::off, QVariant(true), QVariant()},
        {Qt::AltModifier | Qt::ShiftModifier, StateValue::on, QVariant(), QVariant()},
        {Qt::AltModifier | Qt::ControlModifier, StateValue::off, QVariant(true), QVariant(true)},
        {Qt::NoModifier, StateValue::on, QVariant(), QVariant()},
    };
    for (const auto& c : cases) {
        if (c.before.isValid())
            global()->setValue(key, c.before);
        else
            global()->removeValue(key);
        keys.held = c.held;
        keys.capsLock = false;
        item.operate(c.requested, {});
        EXPECT_EQ(global()->value(key), c.after) << int(c.held) << int(c.requested);
    }
    // Option with Caps Lock on is not Option alone.
    keys.held = Qt::AltModifier;
    keys.capsLock = true;
    global()->removeValue(key);
    item.operate(StateValue::on, {});
    EXPECT_EQ(global()->value(key), QVariant());
    global()->setValue(key, true);
    item.operate(StateValue::off, {});
    EXPECT_EQ(global()->value(key), QVariant(true));
}

TEST_F(EnableDarkModeSwitchTest, ManualModeChangesTheAppearanceOnlyWhenItDiffers) {
    setDark(true);
    EnableDarkModeSwitch item;
    int writes = 0;
    auto counter = global()->observe(DarkModeKeys::kInterfaceStyle, [&](const QString&, const QVariant&) { ++writes; });
    bool completed = false;
    item.operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(writes, 0);
    item.operate(StateValue::off, {});
    EXPECT_FALSE(dark());
    EXPECT_EQ(item.currentState(), StateValue::off);
    setDark(true); // changed outside, as the desktop's own settings do
    EXPECT_EQ(item.currentState(), StateValue::on);
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch Dark Mode", "Switch"}));
    EXPECT_EQ(t.defaults().integerForKey("switchCount"), 2);
}

TEST_F(EnableDarkModeSwitchTest, OptionListChoosesTheTypeAndOffersTheSettings) {
    registerPanelResources();
    setCustomTimes(QTime(21, 0), QTime(7, 30));
    EnableDarkModeSwitch item;
    // Four rows of 30 points and the 2-point line between the two sections.
    EXPECT_EQ(item.dropDownHeight(), 122.0);
    DropDownView list;
    list.setDataSource(&item);
    list.setDelegate(&item);
    list.reloadData();
    ASSERT_EQ(list.viewItems.value(0).size(), 3);
    ASSERT_EQ(list.viewItems.value(1).size(), 1);
    const auto& texts = *t.env().localization;
    EXPECT_EQ(list.viewItems[0][2]->titleTextField->text(),
              texts.localizedFormat("dark-mode.schedule-from-%@-to-%@",
                                    {menuBarTimeFormatter().string(QDateTime(QDate(2020, 1, 1), QTime(21, 0))),
                                     menuBarTimeFormatter().string(QDateTime(QDate(2020, 1, 1), QTime(7, 30)))}));
    EXPECT_TRUE(list.viewItems[0][0]->isSelected);

    const std::vector<std::pair<int, DarkModeSwitchType>> rows{
        {2, DarkModeSwitchType::customTime}, {1, DarkModeSwitchType::sunriseToSunset}, {3, DarkModeSwitchType::manual}};
    for (const auto& [row, type] : rows) {
        item.didSelectItemAt(list, IndexPath{row, 0});
        EXPECT_EQ(item.viewModel().switchType.value(), type);
        EXPECT_EQ(t.defaults().integerForKey(DarkModeViewModel::kSwitchType), static_cast<qint64>(type));
    }
    list.viewItems[1][0]->setSelectedShowingCheck(true);
    item.didSelectItemAt(list, IndexPath{0, 1});
    EXPECT_FALSE(list.viewItems[1][0]->isSelected);
}

TEST_F(EnableDarkModeSwitchTest, TheSettingsViewWritesTheTimesAndTheScheduleFollows) {
    setLocalNow(kDay, QTime(12, 0));
    setSchedule(DarkModeSwitchType::customTime, true);
    EnableDarkModeSwitch item;
    EXPECT_EQ(armedDate(item), local(kDay, 18, 0)); // the registered defaults
    EnableDarkModePreferences view;
    EXPECT_EQ(view.fromDatePicker->time(), QTime(18, 0));
    EXPECT_EQ(view.toDatePicker->time(), QTime(6, 0));
    EXPECT_EQ(view.scheduleTextField->text(), t.env().localization->localized("dark-mode.preferences.scheudle"));

    view.fromDatePicker->setTime(QTime(19, 15));
    const auto stored = t.defaults().date(DarkModeKeys::kFromDate);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored.value.toLocalTime().time(), QTime(19, 15));
    EXPECT_EQ(armedDate(item), local(kDay, 19, 15));

    view.show();
    // Typed in with the keyboard after a click on the hours, then on the minutes.
    QLineEdit* line = view.toDatePicker->findChild<QLineEdit*>();
    ASSERT_TRUE(line);
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, QPoint(2, line->height() / 2));
    QTest::keyClicks(view.toDatePicker, QStringLiteral("07"));
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, QPoint(line->width() - 2, line->height() / 2));
    QTest::keyClicks(view.toDatePicker, QStringLiteral("15"));
    EXPECT_EQ(view.toDatePicker->time(), QTime(7, 15));
    const auto typed = t.defaults().date(DarkModeKeys::kToDate);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed.value.toLocalTime().time(), QTime(7, 15));

    // A change made elsewhere shows in the picker.
    setCustomTimes(QTime(20, 0), QTime(5, 45));
    EXPECT_EQ(view.toDatePicker->time(), QTime(5, 45));
    EXPECT_EQ(armedDate(item), local(kDay, 20, 0));
}

TEST_F(EnableDarkModeSwitchTest, AGoneSwitchLeavesNoTimerBehind) {
    setLocalNow(kDay, QTime(12, 0));
    setCustomTimes(QTime(18, 0), QTime(6, 0));
    setSchedule(DarkModeSwitchType::customTime, true);
    {
        EnableDarkModeSwitch item;
        EXPECT_TRUE(armedDate(item));
    }
    advanceTo(local(kDay, 18, 30));
    EXPECT_FALSE(dark());
    wake.wake();
    EXPECT_EQ(wake.observerCount(), 0u);
}

} // namespace
