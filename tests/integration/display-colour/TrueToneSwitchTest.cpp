#include "Zel_Varnis/switches/system/TrueToneSwitch.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"
#include "platform/foundation/PropertyList.h"
#include "tests/integration/display-colour/DisplayColourFixture.h"

#include <QDir>
#include <QTest>

using namespace zv;
using namespace zv::test;

namespace {

struct TrueTone : DisplayColourFixture {
    TrueTone() { SwitchRegistry::shared().registerClass<TrueToneSwitch>(QStringLiteral("TrueToneSwitch")); }
    std::optional<bool> enabled() { return ask(&ZelVarnisXPCProtocol::getTrueToneEnabledWithReply); }
    void setAvailable(bool available) {
        QString error;
        ASSERT_TRUE(plist::writeFile(QDir(root.path()).filePath(QStringLiteral("displaycolour.plist")),
                                     QVariantMap{{QStringLiteral("TrueToneAvailable"), available}}, &error))
            << error.toStdString();
    }
    std::optional<bool> kept(const char* key) {
        const auto value = t.defaults().boolean(QLatin1String(key));
        return value ? std::optional(value.value) : std::nullopt;
    }
    const StatusInfo unsupported = StatusInfo::error(QStringLiteral("Not supported on this display"));
    // The running service tells a fresh switch that the display can do it.
    void learnAvailable(TrueToneSwitch& item) {
        ASSERT_TRUE(manager->proxy()) << "the service starts";
        item.currentState();
        ASSERT_TRUE(pumpUntil(
            t.scheduler(), [&] { return item.isEnabled() && kept(TrueToneSwitch::kLastKnownStateKey).has_value(); },
            30'000));
    }
};

} // namespace

// A fresh profile on a display without True Tone (the simulated state says
// nothing, as on Linux), no service running: the row in the panel is off and
// disabled with the reason from the first open, and a shortcut's toggle starts
// no service, turns nothing on, shows nothing on and keeps nothing on, also
// after a restart. A service that runs for Night Shift meanwhile is asked.
TEST_F(TrueTone, AFreshProfileShowsAnUnsupportedDisplayOffFromTheFirstOpen) {
    auto item = std::make_unique<TrueToneSwitch>(service());
    SwitchCell cell;
    cell.setSwitchItem(item.get());
    EXPECT_EQ(cell.toggleState(), StateValue::off);
    EXPECT_FALSE(cell.switchButton->isEnabled());
    EXPECT_EQ(item->statusInfo(), unsupported);
    QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    pumpBriefly(t.scheduler());
    EXPECT_FALSE(manager->isRunning()) << "opening and clicking the row start no service";
    EXPECT_EQ(cell.toggleState(), StateValue::off);

    EXPECT_FALSE(item->performShortcutAction()) << "the shortcut answers what the switch is now";
    pumpBriefly(t.scheduler());
    EXPECT_FALSE(manager->isRunning()) << "a display without True Tone needs no service";
    EXPECT_EQ(item->state(), StateValue::off);
    t.advance(std::chrono::milliseconds(300)); // the row's redraw
    EXPECT_EQ(cell.toggleState(), StateValue::off);

    ASSERT_TRUE(manager->proxy()); // Night Shift's service
    EXPECT_FALSE(item->performShortcutAction());
    EXPECT_EQ(enabled(), false) << "nothing is turned on";
    ASSERT_TRUE(pumpUntil(
        t.scheduler(), [&] { return kept(TrueToneSwitch::kLastKnownAvailableKey).has_value(); }, 30'000));
    EXPECT_EQ(kept(TrueToneSwitch::kLastKnownAvailableKey), false) << "the running service was asked";
    t.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(cell.toggleState(), StateValue::off);
    EXPECT_FALSE(cell.switchButton->isEnabled());
    EXPECT_EQ(kept(TrueToneSwitch::kLastKnownStateKey), std::nullopt);

    // The next run.
    stopService();
    cell.setSwitchItem(nullptr);
    item = std::make_unique<TrueToneSwitch>(service());
    cell.setSwitchItem(item.get());
    EXPECT_EQ(cell.toggleState(), StateValue::off);
    EXPECT_FALSE(cell.switchButton->isEnabled());
    EXPECT_EQ(item->statusInfo(), unsupported);
}

// Older versions kept the requested state whatever the service said.
TEST_F(TrueTone, AnOnKeptWithoutTheServicesWordIsDropped) {
    t.defaults().set(QLatin1String(TrueToneSwitch::kLastKnownStateKey), true);
    TrueToneSwitch item(service());
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(kept(TrueToneSwitch::kLastKnownStateKey), std::nullopt);
    pumpBriefly(t.scheduler());
    EXPECT_FALSE(manager->isRunning());
}

// A simulated display that claims True Tone, for the path the switch takes where one has it.
TEST_F(TrueTone, ReadsLateAndTogglesThroughTheService) {
    setAvailable(true);
    TrueToneSwitch item(service());
    EXPECT_FALSE(item.isEnabled()) << "not known before the service has said so";
    learnAvailable(item);
    int updates = 0;
    Cancellable sub = item.needsStateUpdateSubject->subscribe([&](bool) { ++updates; });
    item.operate(StateValue::on, {});
    EXPECT_EQ(enabled(), true);
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch True Tone"}));
    ASSERT_TRUE(waitForUpdates(updates, 1));
    EXPECT_EQ(item.state(), StateValue::on) << "confirmed by the service";
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(item.statusInfo(), std::nullopt);
    EXPECT_EQ(kept(TrueToneSwitch::kLastKnownStateKey), true);

    item.setState(StateValue::off);
    updates = 0;
    EXPECT_EQ(item.currentState(), StateValue::off) << "the stored state first";
    ASSERT_TRUE(waitForUpdates(updates, 1));
    EXPECT_EQ(item.state(), StateValue::on);
}

// A display that turns out not to have it during the run: the row goes off
// and disabled with the reason, and stays so for the run.
TEST_F(TrueTone, AnUnsupportedDisplayDisablesTheSwitchForGood) {
    setAvailable(true);
    TrueToneSwitch item(service());
    learnAvailable(item);
    int updates = 0;
    Cancellable sub = item.needsStateUpdateSubject->subscribe([&](bool) { ++updates; });
    item.operate(StateValue::on, {});
    ASSERT_TRUE(pumpUntil(
        t.scheduler(), [&] { return item.state() == StateValue::on; }, 30'000));

    setAvailable(false);
    updates = 0;
    item.currentState();
    ASSERT_TRUE(waitForUpdates(updates, 1));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.state(), StateValue::off) << "an unavailable row is off";
    EXPECT_EQ(item.statusInfo(), unsupported);
    EXPECT_EQ(kept(TrueToneSwitch::kLastKnownStateKey), std::nullopt);

    setAvailable(true);
    item.currentState();
    pumpBriefly(t.scheduler());
    EXPECT_FALSE(item.isEnabled()) << "never enabled again during the run";

    // The next run shows what was known before the service answers, and takes
    // it back once the service says the display can do it.
    stopService();
    TrueToneSwitch next(service());
    EXPECT_FALSE(next.isEnabled());
    EXPECT_EQ(next.statusInfo(), unsupported);
    int nextUpdates = 0;
    Cancellable nextSub = next.needsStateUpdateSubject->subscribe([&](bool) { ++nextUpdates; });
    next.currentState();
    pumpBriefly(t.scheduler());
    EXPECT_FALSE(manager->isRunning()) << "showing the row starts no service";
    ASSERT_TRUE(manager->proxy());
    next.currentState();
    ASSERT_TRUE(waitForUpdates(nextUpdates, 1));
    EXPECT_TRUE(next.isEnabled());
}

TEST_F(TrueTone, TheLastConfirmedStateIsShownUntilARunningServiceAnswers) {
    setAvailable(true);
    TrueToneSwitch item(service());
    learnAvailable(item);
    stopService();
    item.operate(StateValue::on, {});
    EXPECT_TRUE(manager->isRunning()) << "a toggle starts the service";
    ASSERT_TRUE(pumpUntil(
        t.scheduler(), [&] { return item.state() == StateValue::on; }, 30'000));
    stopService();

    TrueToneSwitch next(service());
    EXPECT_EQ(next.currentState(), StateValue::on);
    EXPECT_TRUE(next.isEnabled());
    pumpBriefly(t.scheduler());
    EXPECT_FALSE(manager->isRunning());
    ASSERT_TRUE(manager->proxy());
    manager->proxy()->setTrueToneEnabled(false);
    int updates = 0;
    Cancellable sub = next.needsStateUpdateSubject->subscribe([&](bool) { ++updates; });
    next.currentState();
    ASSERT_TRUE(waitForUpdates(updates, 1));
    EXPECT_EQ(next.state(), StateValue::off);
    EXPECT_EQ(kept(TrueToneSwitch::kLastKnownStateKey), false);
}

// Known to have True Tone, but the service cannot be reached: the row keeps
// what was asked until the next read, and nothing is kept for the next run.
TEST_F(TrueTone, WithoutAServiceTheRowKeepsTheRequestedStateButKeepsNothing) {
    t.defaults().set(QLatin1String(TrueToneSwitch::kLastKnownAvailableKey), true);
    TrueToneSwitch item(noService());
    EXPECT_TRUE(item.isEnabled());
    item.setState(StateValue::on);
    bool completed = false;
    item.operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(item.currentState(), StateValue::on);
    EXPECT_EQ(kept(TrueToneSwitch::kLastKnownStateKey), std::nullopt);
}
