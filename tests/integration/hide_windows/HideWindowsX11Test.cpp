// Hide windows for plain X11 programs outside any bundle, on a private Xvfb
// with no window manager: an ordinary window goes and comes back, while a
// window that skips the taskbar, a program whose desktop entry hides it and
// this process's own window stay. A window's process is the one the X server
// knows, whatever the window says.

#include "Zel_Varnis/switches/system/HideWindowsSwitch.h"
#include "platform/desktop/linux/LinuxWorkspace.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

using namespace zv;

namespace {

class HideWindowsX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
            GTEST_SKIP() << "Xvfb is not installed";
        x = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x));
    }
    void TearDown() override {
        for (auto& program : programs) {
            program->closeWriteChannel();
            if (!program->waitForFinished(5000))
                program->kill();
        }
        if (x)
            xcb_disconnect(x);
    }

    // Starts the plain X11 program and answers its window.
    xcb_window_t start(const QString& windowClass, const QStringList& options = {}) {
        auto program = std::make_unique<QProcess>();
        const QStringList arguments = QStringList{windowClass} + options;
        program->start(QStringLiteral(ZV_TEST_WINDOW), arguments);
        EXPECT_TRUE(program->waitForStarted(5000));
        test::PrivateBus::waitUntil([&] {
            program->waitForReadyRead(50);
            return program->canReadLine();
        });
        const xcb_window_t window = program->readLine().trimmed().toUInt();
        programs.push_back(std::move(program));
        return window;
    }
    bool viewable(xcb_window_t window) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr), &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    void entry(const QString& name, const QByteArray& text) {
        QFile file(applications.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    xcb_connection_t* x = nullptr;
    QTemporaryDir applications;
    std::vector<std::unique_ptr<QProcess>> programs;
};

} // namespace

TEST_F(HideWindowsX11Test, HidesAndShowsOrdinaryProgramsOnly) {
    entry("zvagent.desktop", "[Desktop Entry]\nType=Application\nName=Agent\nNoDisplay=true\nStartupWMClass=ZvAgent\n");
    entry("zvplain.desktop", "[Desktop Entry]\nType=Application\nName=Plain\n");
    const xcb_window_t plain = start("ZvPlain");
    const xcb_window_t popup = start("ZvPopup", {"--skip-taskbar"});
    // Found through the X server although it does not name its process.
    const xcb_window_t unnamed = start("ZvUnnamed", {"--no-pid"});
    // A program whose only window is a dialog of its own is listed as a taskbar would;
    // one whose only window is transient for another is not.
    const xcb_window_t dialog = start("ZvDialog", {"--dialog"});
    const xcb_window_t transient = start("ZvTransient", {"--dialog", "--transient"});
    const xcb_window_t agent = start("ZvAgent");
    // A window that names this very process as its own, which is never hidden.
    const QString ownPid = QString::number(QCoreApplication::applicationPid());
    const xcb_window_t liar = start("ZvLiar", {"--pid", ownPid});
    QWidget own;
    own.show();
    const auto ownWindow = static_cast<xcb_window_t>(own.winId());
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return viewable(ownWindow); }));
    ASSERT_TRUE(viewable(plain) && viewable(popup) && viewable(agent));
    ASSERT_TRUE(viewable(unnamed) && viewable(dialog) && viewable(transient) && viewable(liar));

    test::TestEnvironment t;
    LinuxWorkspace workspace(QStringLiteral("/proc"), {applications.path()});
    t.env().provide<Workspace>(&workspace);
    const QList<RunningApplication> listed = workspace.runningApplications();
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const RunningApplication& app) {
        return app.processIdentifier == programs[0]->processId();
    });
    ASSERT_NE(found, listed.end());
    EXPECT_TRUE(found->ownsTaskbarWindow);
    EXPECT_EQ(found->desktopEntryId, QStringLiteral("zvplain")) << "matched by its id";
    const auto liarProcess = std::find_if(listed.begin(), listed.end(), [&](const RunningApplication& app) {
        return app.processIdentifier == programs.back()->processId();
    });
    ASSERT_NE(liarProcess, listed.end()) << "a window that lies about its process is grouped under another";
    EXPECT_TRUE(liarProcess->ownsTaskbarWindow);

    HideWindowsSwitch item;
    item.operate(StateValue::on, {});
    EXPECT_FALSE(viewable(plain));
    EXPECT_FALSE(viewable(unnamed)) << "no _NET_WM_PID";
    EXPECT_FALSE(viewable(dialog)) << "a dialog standing on its own";
    EXPECT_TRUE(viewable(transient)) << "a dialog transient for another window";
    EXPECT_TRUE(viewable(popup)) << "skips the taskbar";
    EXPECT_TRUE(viewable(agent)) << "its desktop entry says NoDisplay";
    EXPECT_TRUE(viewable(ownWindow)) << "never hides itself";
    EXPECT_FALSE(viewable(liar)) << "a window that names another process is its own program's";

    item.operate(StateValue::off, {});
    EXPECT_TRUE(viewable(plain));
    EXPECT_TRUE(viewable(unnamed) && viewable(dialog) && viewable(liar));
    EXPECT_TRUE(viewable(popup) && viewable(agent) && viewable(ownWindow));
}
