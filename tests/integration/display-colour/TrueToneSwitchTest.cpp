#include "Zel_Varnis/switches/system/TrueToneSwitch.h"
#include "platform/foundation/PropertyList.h"
#include "tests/integration/display-colour/DisplayColourFixture.h"

#include <QDir>

using namespace zv;
using namespace zv::test;

namespace {

struct TrueTone : DisplayColourFixture {
    std::optional<bool> enabled() { return ask(&ZelVarnisXPCProtocol::getTrueToneEnabledWithReply); }
    void setAvailable(bool available) {
        QString error;
        ASSERT_TRUE(plist::writeFile(QDir(root.path()).filePath(QStringLiteral("displaycolour.plist")),
                                     QVariantMap{{QStringLiteral("TrueToneAvailable"), available}}, &error))
            << error.toStdString();
    }
};

} // namespace

// A simulated display that claims True Tone, for the path the switch takes where one has it.
TEST_F(TrueTone, ReadsLateAndTogglesThroughTheService) {
    setAvailable(true);
    TrueToneSwitch item(service());
    int updates = 0;
    Cancellable sub = item.needsStateUpdateSubject->subscribe([&](bool) { ++updates; });
    item.operate(StateValue::on, {});
    EXPECT_EQ(enabled(), true);
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch True Tone"}));

    EXPECT_EQ(item.currentState(), StateValue::off) << "the stored state first";
    ASSERT_TRUE(waitForUpdates(updates, 1));
    EXPECT_EQ(item.state(), StateValue::on);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(item.statusInfo(), std::nullopt);
}

// A Linux display (the simulated state says nothing) has no True Tone: the
// row is disabled with the reason, and a toggle turns nothing on.
TEST_F(TrueTone, AnUnsupportedDisplayDisablesTheSwitchForGood) {
    ASSERT_TRUE(manager->proxy());
    TrueToneSwitch item(service());
    int updates = 0;
    Cancellable sub = item.needsStateUpdateSubject->subscribe([&](bool) { ++updates; });
    item.currentState();
    ASSERT_TRUE(waitForUpdates(updates, 1));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.statusInfo(), StatusInfo::error(QStringLiteral("Not supported on this display")));
    item.operate(StateValue::on, {});
    EXPECT_EQ(enabled(), false);

    setAvailable(true);
    item.currentState();
    pumpBriefly(t.scheduler());
    EXPECT_FALSE(item.isEnabled()) << "never enabled again during the run";

    // The next run shows what was known before the service answers, and takes
    // it back once the service says the display can do it.
    stopService();
    TrueToneSwitch next(service());
    EXPECT_FALSE(next.isEnabled());
    EXPECT_EQ(next.statusInfo(), StatusInfo::error(QStringLiteral("Not supported on this display")));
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

TEST_F(TrueTone, TheLastKnownStateIsShownUntilARunningServiceAnswers) {
    setAvailable(true);
    TrueToneSwitch item(service());
    item.operate(StateValue::on, {});
    EXPECT_TRUE(manager->isRunning()) << "a toggle starts the service";
    EXPECT_EQ(enabled(), true);
    stopService();

    TrueToneSwitch next(service());
    EXPECT_EQ(next.currentState(), StateValue::on);
    pumpBriefly(t.scheduler());
    EXPECT_FALSE(manager->isRunning());
    ASSERT_TRUE(manager->proxy());
    manager->proxy()->setTrueToneEnabled(false);
    int updates = 0;
    Cancellable sub = next.needsStateUpdateSubject->subscribe([&](bool) { ++updates; });
    next.currentState();
    ASSERT_TRUE(waitForUpdates(updates, 1));
    EXPECT_EQ(next.state(), StateValue::off);
    EXPECT_FALSE(t.defaults().boolForKey(QLatin1String(TrueToneSwitch::kLastKnownStateKey)));
}

TEST_F(TrueTone, WithoutAServiceTheRowKeepsTheRequestedState) {
    setAvailable(true);
    TrueToneSwitch item(noService());
    item.setState(StateValue::on);
    bool completed = false;
    item.operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(item.currentState(), StateValue::on);

    auto gone = std::make_unique<TrueToneSwitch>(service());
    gone->currentState();
    gone.reset();
    pumpBriefly(t.scheduler());
    EXPECT_EQ(enabled(), false);
}
