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
