// The simulated tools on a private Xvfb (a screen saver, no DPMS), with no
// session bus: display sleep through pmset, the screen saver through open,
// keeping awake through caffeinate; and the choice between DPMS and the
// screen saver on a fake server.

#include "platform/sim/common/DisplayBlanking.h"
#include "tests/support/PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace {

struct FakeBlanking final : zv::sim::DisplayBlanking {
    bool dpms = false;
    bool dpmsWorks = true;
    bool saver = false;
    bool suspendWorks = false;
    bool dpmsOn = true; // the server's DPMS setting, when it has DPMS
    QStringList calls;
    bool suspendScreenSaver(bool suspend) override {
        calls << (suspend ? "suspend" : "resume");
        return suspendWorks;
    }
    std::optional<bool> dpmsEnabled() override { return dpms ? std::optional<bool>(dpmsOn) : std::nullopt; }
    bool setDpmsEnabled(bool enabled) override {
        calls << (enabled ? "dpms on" : "dpms off");
        if (dpmsWorks)
            dpmsOn = enabled;
        return dpmsWorks;
    }
    bool hasDpms() override { return dpms; }
    bool forceDpmsOff() override {
        calls << "dpms off";
        return dpmsWorks;
    }
    bool hasScreenSaver() override { return saver; }
    bool activateScreenSaver() override {
        calls << "screen saver";
        return true;
    }
};

} // namespace

TEST(DisplaySleep, PrefersDpmsThenTheScreenSaverElseSaysWhy) {
    struct Case {
        bool dpms, dpmsWorks, saver;
        bool slept;
        QStringList calls;
    };
    const Case cases[] = {
        {true, true, true, true, {"dpms off"}},
        {false, true, true, true, {"screen saver"}},
        {true, false, true, true, {"dpms off", "screen saver"}},
        {false, true, false, false, {}},
    };
    for (const Case& c : cases) {
        FakeBlanking blanking;
        blanking.dpms = c.dpms;
        blanking.dpmsWorks = c.dpmsWorks;
        blanking.saver = c.saver;
        QString error;
        EXPECT_EQ(zv::sim::sleepDisplays(blanking, &error), c.slept);
        EXPECT_EQ(blanking.calls, c.calls);
        EXPECT_EQ(error.isEmpty(), c.slept);
    }
}

// Keeping the screens on touches the server's own DPMS setting only where the
// per-client suspension is not to be had, notes it first, and a holder that
// was killed leaves it to be switched on again.
TEST(DisplaySleep, HoldingTheScreensOnLeavesDpmsAloneWhereItCan) {
    struct Case {
        const char* name;
        bool saver, suspendWorks, dpms, dpmsOn;
        bool held;
        bool dpmsOnWhileHeld;
        QStringList calls; // while holding
    };
    const Case cases[] = {
        {"suspension", true, true, true, true, true, true, {"suspend"}},
        {"suspension refused", true, false, true, true, true, false, {"suspend", "dpms off"}},
        {"no screen saver", false, false, true, true, true, false, {"dpms off"}},
        {"DPMS already off", false, false, true, false, false, false, {}},
        {"neither", false, false, false, true, false, true, {}},
    };
    QTemporaryDir runtime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBlanking blanking;
        blanking.saver = c.saver;
        blanking.suspendWorks = c.suspendWorks;
        blanking.dpms = c.dpms;
        blanking.dpmsOn = c.dpmsOn;
        zv::sim::DpmsLeftOff note(runtime.filePath("note"));
        zv::sim::DisplayHold hold;
        QString why;
        EXPECT_EQ(zv::sim::holdDisplaysOn(blanking, note, hold, &why), c.held);
        EXPECT_EQ(why.isEmpty(), c.held);
        EXPECT_EQ(blanking.calls, c.calls);
        EXPECT_EQ(blanking.dpmsOn, c.dpmsOnWhileHeld);
        EXPECT_EQ(note.isRemembered(), hold.dpmsOff) << "DPMS off and not noted, or noted and not off";

        // Killed while holding: the next one to look switches DPMS on again.
        zv::sim::DpmsLeftOff later(runtime.filePath("note"));
        EXPECT_TRUE(zv::sim::restoreLeftOffDpms(blanking, later));
        EXPECT_EQ(blanking.dpmsOn, c.dpmsOn);
        EXPECT_FALSE(later.isRemembered());
    }

    // A note that cannot be written leaves DPMS on, and says why.
    FakeBlanking blanking;
    blanking.dpms = true;
    zv::sim::DpmsLeftOff unwritable(runtime.filePath("missing/note"));
    zv::sim::DisplayHold hold;
    QString why;
    EXPECT_FALSE(zv::sim::holdDisplaysOn(blanking, unwritable, hold, &why));
    EXPECT_TRUE(blanking.dpmsOn);
    EXPECT_TRUE(why.contains("DPMS is left on")) << why.toStdString();

    // Given back in order: DPMS on, then the note goes.
    blanking.calls.clear();
    zv::sim::DpmsLeftOff note(runtime.filePath("note"));
    ASSERT_TRUE(zv::sim::holdDisplaysOn(blanking, note, hold, &why));
    zv::sim::releaseDisplays(blanking, note, hold);
    EXPECT_EQ(blanking.calls, (QStringList{"dpms off", "dpms on"}));
    EXPECT_TRUE(blanking.dpmsOn);
    EXPECT_FALSE(note.isRemembered());
}

// The note belongs to the X server: spelled ":5" by one holder and ":5.0" by
// another, DISPLAY used to give two notes, and the second holder neither saw
// nor cleared the first one's.
TEST(DisplaySleep, TheNoteIsNamedByTheServerNotBySpellingOfItsName) {
    const struct {
        const char* display;
        const char* name; // nullptr: no display, no note
    } cases[] = {
        {":5", "zelvarnis-dpms-off-_5"},
        {":5.0", "zelvarnis-dpms-off-_5"},
        {":5.1", "zelvarnis-dpms-off-_5"},
        {"unix:5", "zelvarnis-dpms-off-_5"},
        {":6", "zelvarnis-dpms-off-_6"},
        {"example.org:5.0", "zelvarnis-dpms-off-example.org_5"},
        {"tcp/example.org:5", "zelvarnis-dpms-off-example.org_5"},
        {"odd*host:5", "zelvarnis-dpms-off-odd_host_5"},
        {"", nullptr},
        {"no display", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        const auto name = zv::sim::DpmsLeftOff::fileNameFor(QString::fromUtf8(c.display));
        if (!c.name) {
            EXPECT_FALSE(name) << name->toStdString();
            continue;
        }
        ASSERT_TRUE(name);
        EXPECT_EQ(*name, QString::fromUtf8(c.name));
    }
}

namespace {

// The private X server's screen saver, and the simulated tools run against it
// with no session or system bus.
class XServerTools : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
            GTEST_SKIP() << "Xvfb is not installed";
        c = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Every test starts with the saver off and the server's default time-out.
        xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
        xcb_set_screen_saver(c, -1, -1, XCB_BLANKING_DEFAULT, XCB_EXPOSURES_DEFAULT);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    void TearDown() override {
        if (!c)
            return;
        xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
        xcb_set_screen_saver(c, -1, -1, XCB_BLANKING_DEFAULT, XCB_EXPOSURES_DEFAULT);
        xcb_disconnect(c);
    }
    int saverState() {
        std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> info(
            xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr), &std::free);
        return info ? info->state : -1;
    }
    QProcessEnvironment toolEnvironment() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZELVARNIS_SYSTEM_DIR", state.path()); // where pmset keeps its settings
        environment.insert("XDG_RUNTIME_DIR", state.path());      // where caffeinate notes DPMS switched off
        environment.remove("ZELVARNIS_SIM_DESKTOP_LOG");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session");
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system");
        return environment;
    }
    int run(const char* tool, const QStringList& arguments, QByteArray* error = nullptr) {
        QProcess process;
        process.setProcessEnvironment(toolEnvironment());
        process.start(QStringLiteral(ZV_BUNDLE_DIR "/libexec/sim/") + tool, arguments);
        EXPECT_TRUE(process.waitForFinished(30'000));
        if (error)
            *error = process.readAllStandardError();
        return process.exitCode();
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    QTemporaryDir state;
};

} // namespace

TEST_F(XServerTools, PmsetStartsTheScreenSaverOfAServerWithoutDpms) {
    ASSERT_EQ(saverState(), XCB_SCREENSAVER_STATE_OFF);
    QByteArray error;
    EXPECT_EQ(run("pmset", {"displaysleepnow"}, &error), 0) << error.toStdString();
    EXPECT_EQ(saverState(), XCB_SCREENSAVER_STATE_ON);
    QFile recorded(QDir(state.path()).filePath("pmset.plist"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_TRUE(recorded.readAll().contains("displaysleepnow-requests")) << "the request is still counted";
}

// No desktop screen-saver service: the X server's own screen saver starts.
TEST_F(XServerTools, OpenStartsTheXScreenSaverWithoutTheDesktopsService) {
    ASSERT_EQ(saverState(), XCB_SCREENSAVER_STATE_OFF);
    QByteArray error;
    EXPECT_EQ(run("open", {"-a", "ScreenSaverEngine"}, &error), 0) << error.toStdString();
    EXPECT_EQ(saverState(), XCB_SCREENSAVER_STATE_ON);
}

// No screen-saver inhibit and no logind: caffeinate holds the X server's own
// screen saver off while it runs, and the server's settings come back when it
// ends, also when it is killed and can give nothing back itself.
TEST_F(XServerTools, CaffeinateHoldsTheXScreenSaverOffWhileItRunsAndNotAfter) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "terminated");
        QProcess caffeinate;
        caffeinate.setProcessEnvironment(toolEnvironment());
        caffeinate.start(QStringLiteral(ZV_BUNDLE_DIR "/libexec/sim/caffeinate"), {"-d"});
        ASSERT_TRUE(caffeinate.waitForStarted(5000));
        // Its warnings come once it holds what it can.
        QByteArray warnings;
        ASSERT_TRUE(zv::test::PrivateBus::waitUntil([&] {
            caffeinate.waitForReadyRead(50);
            warnings += caffeinate.readAllStandardError();
            return warnings.contains("logind") || caffeinate.state() != QProcess::Running;
        }));
        ASSERT_EQ(caffeinate.state(), QProcess::Running) << warnings.toStdString();
        // A one-second time-out: with the saver suspended it never fires.
        xcb_set_screen_saver(c, 1, 0, XCB_BLANKING_DEFAULT, XCB_EXPOSURES_DEFAULT);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        EXPECT_FALSE(zv::test::PrivateBus::waitUntil([&] { return saverState() == XCB_SCREENSAVER_STATE_ON; }, 3000));
        if (killed) {
            caffeinate.kill();
            ASSERT_TRUE(caffeinate.waitForFinished(5000));
        } else {
            caffeinate.terminate();
            ASSERT_TRUE(caffeinate.waitForFinished(5000));
            EXPECT_EQ(caffeinate.exitCode(), 0);
        }
        EXPECT_TRUE(zv::test::PrivateBus::waitUntil([&] { return saverState() == XCB_SCREENSAVER_STATE_ON; }, 5000))
            << "the time-out works again once caffeinate is gone";
        // The suspension held the screens: the server's own DPMS setting was never noted as switched off.
        EXPECT_TRUE(QDir(state.path()).entryList({"zelvarnis-dpms-off-*"}, QDir::Files).isEmpty());
        xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
        xcb_set_screen_saver(c, -1, -1, XCB_BLANKING_DEFAULT, XCB_EXPOSURES_DEFAULT);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
}
