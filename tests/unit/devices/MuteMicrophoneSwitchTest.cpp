#include "Zel_Varnis/switches/system/MuteMicrophoneSwitch.h"
#include "platform/devices/SharedAudioInput.h"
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

TEST_F(MuteMicrophone, TheSwitchKeepsTheSoundServersClientOnlyWhileItExists) {
    EXPECT_EQ(audio.uses(), 0);
    {
        MuteMicrophoneSwitch item;
        EXPECT_EQ(audio.uses(), 1);
    }
    EXPECT_EQ(audio.uses(), 0);
}

namespace {

// A backend whose life the test watches.
struct CountedInput final : AudioInput {
    explicit CountedInput(int& alive) : alive_(alive) { ++alive_; }
    ~CountedInput() override { --alive_; }
    bool isAvailable() const override { return true; }
    bool isReady() const override { return true; }
    std::optional<AudioInputDevice> defaultInputDevice() const override {
        return AudioInputDevice{QStringLiteral("source"), {}};
    }
    std::optional<bool> isMuted(const AudioInputDevice&) const override { return true; }
    void setMuted(const AudioInputDevice&, bool) override {}
    int& alive_;
};

} // namespace

TEST(SharedAudioInput, TheBackendLivesFromTheFirstUseToTheLastOne) {
    test::TestEnvironment t;
    int made = 0, alive = 0;
    SharedAudioInput input(t.scheduler(), [&] {
        ++made;
        return std::make_unique<CountedInput>(alive);
    });
    EXPECT_FALSE(input.hasBackend()) << "nothing before a use";
    EXPECT_FALSE(input.isReady());
    EXPECT_FALSE(input.defaultInputDevice());

    Cancellable first = input.use();
    Cancellable second = input.use();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(input.isAvailable());
    EXPECT_TRUE(input.isMuted(*input.defaultInputDevice()).value_or(false));
    first.cancel();
    t.time().runPending();
    EXPECT_EQ(alive, 1) << "another use still holds it";

    // A panel replaced by a new one gives its use back and takes a new one in one turn.
    second.cancel();
    Cancellable replacement = input.use();
    t.time().runPending();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(alive, 1);

    replacement.cancel();
    EXPECT_EQ(alive, 1) << "it goes on the next turn of the main queue";
    t.time().runPending();
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(input.isAvailable());

    Cancellable again = input.use();
    EXPECT_EQ(made, 2) << "the next use makes it anew";
    EXPECT_EQ(alive, 1);
}
