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
    QStringList calls;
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
// screen saver off while it runs, and gives it back when it ends.
TEST_F(XServerTools, CaffeinateHoldsTheXScreenSaverOffWhileItRuns) {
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
    caffeinate.terminate();
    ASSERT_TRUE(caffeinate.waitForFinished(5000));
    EXPECT_EQ(caffeinate.exitCode(), 0);
    EXPECT_TRUE(zv::test::PrivateBus::waitUntil([&] { return saverState() == XCB_SCREENSAVER_STATE_ON; }, 5000))
        << "the time-out works again once caffeinate is gone";
}
