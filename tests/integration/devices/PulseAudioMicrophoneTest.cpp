// The microphone switch against a real PulseAudio server started here, with a
// null sink and two null sources (or none), in a private runtime folder.

#include "Zel_Varnis/switches/system/MuteMicrophoneSwitch.h"
#include "platform/devices/SharedAudioInput.h"
#include "platform/devices/linux/PulseAudioInput.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/switches-system/RecordingRow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;

namespace {

// Tests the microphone mute switch and the PulseAudio input against a real sound server that the
// fixture starts before each test, with a null sink and, unless a subclass says otherwise, two
// null sources. Each test builds its own environment, provides a PulseAudioInput (or a
// SharedAudioInput that makes one) as the AudioInput service, and only then makes the switch,
// which reads that service. The server's answers arrive on the event loop, so checks poll with
// waitFor, while debounces and reminders run on the environment's virtual time, advanced by hand.
class PulseAudioMicrophone : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty reason means a server can run here; otherwise the test is skipped rather than
        // failed.
        if (const QString reason = server.unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        // withSources is virtual, so a subclass such as PulseAudioOutputOnly chooses the server's
        // layout before it starts.
        ASSERT_TRUE(server.start(withSources())) << "the server did not come up";
    }
    virtual bool withSources() const { return true; }
    // Starts a server with the default layout; used to bring one back after stop.
    void startServer() { ASSERT_TRUE(server.start()); }
    QByteArray pactl(const QStringList& arguments) { return server.pactl(arguments); }
    // Polls the condition while events run, for up to ms milliseconds (ten seconds by default),
    // and returns false on timing out.
    static bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
        return test::PrivateBus::waitUntil(condition, ms);
    }

    test::PulseAudioServer server;
};

} // namespace

TEST_F(PulseAudioMicrophone, TheSwitchMutesTheDefaultSourceAndFollowsOutsideChanges) {
    test::TestEnvironment t;
    test::FakeUserNotificationCenter userNotifications;
    t.env().provide<UserNotificationCenter>(&userNotifications);
    PulseAudioInput audio(t.notifications(), server.address());
    t.env().provide<AudioInput>(&audio);
    // The input learns the server's state asynchronously: wait for its first answer and a default
    // source before checking names.
    ASSERT_TRUE(waitFor([&] { return audio.isReady() && audio.defaultInputDevice(); }));
    EXPECT_EQ(audio.defaultInputDevice()->identifier, "zvsource");
    EXPECT_TRUE(audio.isAvailable());

    MuteMicrophoneSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    // Off means the default source is unmuted.
    EXPECT_EQ(item.currentState(), StateValue::off);

    item.operate(StateValue::on, {});
    // The mute is checked on the server itself, and the switch turns on only once the server
    // reports it, hence two separate waits.
    EXPECT_TRUE(waitFor([&] { return pactl({"get-source-mute", "zvsource"}).contains("Mute: yes"); }));
    EXPECT_TRUE(waitFor([&] { return item.state() == StateValue::on; }));

    pactl({"set-source-mute", "zvsource", "0"});
    ASSERT_TRUE(waitFor([&] { return item.state() == StateValue::off; })) << "an outside unmute reaches the switch";
    // Cleared after the state has changed, so only refreshes delivered during the 300 ms of
    // virtual time count.
    row.refreshes.clear();
    t.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(row.refreshes.empty()) << "and the row, after the debounce";

    // Another default source (a headset plugged in) brings its own state.
    pactl({"set-source-mute", "zvheadset", "1"});
    // The headset was muted before it became the default, so the switch turning on shows it reads
    // the new default's own state.
    pactl({"set-default-source", "zvheadset"});
    EXPECT_TRUE(waitFor([&] {
        const auto device = audio.defaultInputDevice();
        return device && device->identifier == "zvheadset" && item.state() == StateValue::on;
    }));
    // An output's monitor is never taken for the microphone, even as the default.
    pactl({"set-default-source", "zvsink.monitor"});
    // With a monitor as the default there is no input device, which disables the switch.
    EXPECT_TRUE(waitFor([&] { return !audio.defaultInputDevice(); }));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(userNotifications.added.empty()) << "unmuted at creation: no reminder";
}

TEST_F(PulseAudioMicrophone, MutedAtStartRemindsAndAGoneServerIsUnavailableUntilItComesBack) {
    // Muted before the input connects, so the state it first reads is muted.
    pactl({"set-source-mute", "zvsource", "1"});
    test::TestEnvironment t;
    test::FakeUserNotificationCenter userNotifications;
    t.env().provide<UserNotificationCenter>(&userNotifications);
    PulseAudioInput audio(t.notifications(), server.address());
    t.env().provide<AudioInput>(&audio);
    MuteMicrophoneSwitch item; // made before the server's first answer
    ASSERT_TRUE(waitFor([&] { return audio.isReady(); }));
    // The reminder comes on virtual time after the first answer; one second is enough for it.
    t.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(userNotifications.added.size(), 1u);

    server.stop();
    EXPECT_TRUE(waitFor([&] { return !audio.isAvailable(); }));
    EXPECT_FALSE(item.isEnabled());
    // An unavailable server reads as off.
    EXPECT_EQ(item.currentState(), StateValue::off);

    // Back again (a restarted sound server): found on the next look, two seconds on.
    startServer();
    // The longer wait allows for the input finding the server again on a later look.
    EXPECT_TRUE(waitFor([&] { return audio.isAvailable() && audio.defaultInputDevice(); }, 15000));
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(item.currentState(), StateValue::off) << "a fresh server's source is not muted";
}

// A machine with speakers and no microphone: the server's default source is
// the speakers' monitor.
struct PulseAudioOutputOnly : PulseAudioMicrophone {
    bool withSources() const override { return false; }
};

TEST_F(PulseAudioOutputOnly, IsNoMicrophoneAndTheMonitorStaysUnmuted) {
    ASSERT_TRUE(pactl({"info"}).contains("Default Source: zvsink.monitor"));
    test::TestEnvironment t;
    PulseAudioInput audio(t.notifications(), server.address());
    t.env().provide<AudioInput>(&audio);
    ASSERT_TRUE(waitFor([&] { return audio.isReady(); }));
    EXPECT_TRUE(audio.isAvailable());
    EXPECT_FALSE(audio.defaultInputDevice());

    MuteMicrophoneSwitch item;
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.statusInfo());
    EXPECT_EQ(item.statusInfo()->text, "No microphone");
    item.setState(StateValue::on);
    // Gives any request the operate call might send 200 ms to reach the server before the
    // monitor's mute is read.
    item.operate(StateValue::on, {});
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(pactl({"get-source-mute", "zvsink.monitor"}).contains("Mute: no"));
    EXPECT_EQ(item.currentState(), StateValue::off);
}

TEST(PulseAudioInputAlone, NoServerMeansNotAvailableWithoutWaiting) {
    test::TestEnvironment t;
    QTemporaryDir empty;
    // The socket path lies in an empty temporary folder, so nothing listens there.
    PulseAudioInput audio(t.notifications(), "unix:" + empty.filePath("nothing-here"));
    QDeadlineTimer deadline(10000);
    // Ends as soon as the input reports unavailable; the deadline bounds the wait at ten seconds.
    while (audio.isAvailable() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(audio.isAvailable());
    EXPECT_FALSE(audio.defaultInputDevice());
}

namespace {

// The threads of this process that libpulse's loop runs on.
int soundServerThreads() {
    // Reads each thread's name under /proc/self/task, which exists on Linux only.
    int count = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "threaded-ml")
            ++count;
    }
    return count;
}

} // namespace

TEST_F(PulseAudioMicrophone, TheSoundServersThreadRunsOnlyWhileASwitchUsesIt) {
    test::TestEnvironment t;
    test::FakeUserNotificationCenter userNotifications;
    t.env().provide<UserNotificationCenter>(&userNotifications);
    const QString address = server.address();
    // The factory makes a PulseAudioInput only when a switch needs one.
    SharedAudioInput audio(t.scheduler(),
                           [&] { return std::make_unique<PulseAudioInput>(t.notifications(), address); });
    t.env().provide<AudioInput>(&audio);
    // Threads already present are the baseline, so only the one the switch starts is counted.
    const int before = soundServerThreads();
    {
        MuteMicrophoneSwitch item;
        ASSERT_TRUE(waitFor([&] { return item.isEnabled(); }));
        EXPECT_TRUE(waitFor([&] { return soundServerThreads() == before + 1; })) << "its own loop, named by libpulse";
    }
    // Runs pending virtual-time work, letting the shared input release its connection after the
    // last switch is gone.
    t.time().runPending();
    EXPECT_EQ(soundServerThreads(), before) << "the last switch gone, the loop ends";
    // Clears the provided service, so the environment is not left pointing at audio once it goes
    // out of scope.
    t.env().provide<AudioInput>(static_cast<AudioInput*>(nullptr));
}
