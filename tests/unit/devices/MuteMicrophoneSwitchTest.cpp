#include "Zel_Varnis/switches/system/MuteMicrophoneSwitch.h"
#include "tests/unit/devices/DeviceSwitchFixture.h"

using namespace zv;

namespace {

struct MuteMicrophone : test::DeviceSwitchFixture {
    const AudioInputDevice builtIn{QStringLiteral("alsa_input.builtin"), QStringLiteral("Built-in Microphone")};
    const AudioInputDevice headset{QStringLiteral("bluez_input.headset"), QStringLiteral("Headset")};
};

} // namespace

TEST_F(MuteMicrophone, AMutedMicrophoneAtCreationIsRemindedOfOnceASecondLater) {
    audio.device = builtIn;
    audio.muted = true;
    MuteMicrophoneSwitch item;
    advance(999);
    EXPECT_TRUE(userNotifications.added.empty());
    advance(1);
    ASSERT_EQ(userNotifications.added.size(), 1u);
    const UserNotificationRequest& request = userNotifications.added[0];
    EXPECT_EQ(request.identifier, "Zel_Varnis.MuteMicrophoneSwitch");
    EXPECT_EQ(request.title, "Zel Varnis");
    EXPECT_EQ(request.body, "Your microphone is muted.");
    advance(5000);
    EXPECT_EQ(userNotifications.added.size(), 1u);
}

TEST_F(MuteMicrophone, NoReminderWhenUnmutedOrUnknown) {
    for (const std::optional<bool> muted : {std::optional<bool>(false), std::optional<bool>()}) {
        audio.device = builtIn;
        audio.muted = muted;
        MuteMicrophoneSwitch item;
        advance(2000);
        EXPECT_EQ(item.currentState(), StateValue::off);
    }
    EXPECT_TRUE(userNotifications.added.empty());
}

TEST_F(MuteMicrophone, AServerThatAnswersLateStillGetsItsReminder) {
    audio.ready = false;
    MuteMicrophoneSwitch item;
    advance(2000);
    EXPECT_TRUE(userNotifications.added.empty());
    audio.changeDevice(builtIn, true);
    advance(1000);
    EXPECT_EQ(userNotifications.added.size(), 1u);
    audio.changeDevice(headset, true);
    advance(1000);
    EXPECT_EQ(userNotifications.added.size(), 1u) << "only the state at creation is reminded of";
}

TEST_F(MuteMicrophone, OutsideChangesReachTheRowAfterTheDebounce) {
    audio.device = builtIn;
    audio.muted = false;
    MuteMicrophoneSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);

    audio.changeMute(true);
    EXPECT_EQ(item.state(), StateValue::on);
    advance(299);
    EXPECT_TRUE(row.refreshes.empty());
    advance(1);
    EXPECT_EQ(row.refreshes, std::vector<bool>{false});

    // A headset that becomes the default brings its own mute state.
    audio.changeDevice(headset, false);
    EXPECT_EQ(item.state(), StateValue::off);
    audio.changeDevice(std::nullopt, std::nullopt);
    EXPECT_EQ(item.currentState(), StateValue::off);
}

TEST_F(MuteMicrophone, OperateAsksTheServerAndRecords) {
    audio.device = builtIn;
    audio.muted = false;
    MuteMicrophoneSwitch item;
    bool completed = false;
    item.operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed);
    item.operate(StateValue::off, {});
    EXPECT_EQ(audio.muteRequests,
              (std::vector<std::pair<QString, bool>>{{"alsa_input.builtin", true}, {"alsa_input.builtin", false}}));
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch Mute Speakder", "Switch"}));
    EXPECT_EQ(switchCount(), 2);
}

TEST_F(MuteMicrophone, WithoutADeviceOrAServerNothingHappens) {
    MuteMicrophoneSwitch item;
    item.operate(StateValue::on, {});
    EXPECT_TRUE(audio.muteRequests.empty());
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.statusInfo());
    EXPECT_EQ(*item.statusInfo(), StatusInfo::error("No microphone"));

    audio.available = false;
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.statusInfo());
    EXPECT_TRUE(item.statusInfo()->isError());
    EXPECT_EQ(item.statusInfo()->text, "No sound service");
}
