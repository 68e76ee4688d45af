#pragma once

#include "Zel_Varnis/core/helper/XPCManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/Legibility.h"
#include "tests/support/StoredSwitches.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <xcb/xcb.h>

namespace zv::test {

inline constexpr const char* kTrayShown = "Status item shown in the system tray";

// Whether the application has the display-colour service as a child now.
inline bool displayColourServiceRuns(qint64 pid) {
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            QFile name(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child.trimmed())));
            if (!child.trimmed().isEmpty() && name.open(QIODevice::ReadOnly) &&
                name.readAll().trimmed() == XPCManager::kExecutableName)
                return true;
        }
    }
    return false;
}

// Every fsync and fdatasync a running process makes, with the thread that
// made it: strace attached to all its threads until stop().
class SyncTrace {
public:
    static QString strace() { return QStandardPaths::findExecutable(QStringLiteral("strace")); }

    // Waits until strace is attached.
    bool start(qint64 pid, const QString& log) {
        log_ = log;
        trace_.start(strace(), {QStringLiteral("-f"), QStringLiteral("-p"), QString::number(pid), QStringLiteral("-e"),
                                QStringLiteral("trace=fsync,fdatasync"), QStringLiteral("-o"), log});
        QByteArray said;
        return trace_.waitForStarted(5000) && QTest::qWaitFor(
                                                  [&] {
                                                      said += trace_.readAllStandardError();
                                                      return said.contains("attached");
                                                  },
                                                  20000);
    }
    // Detaches; the process runs on.
    void stop() {
        trace_.terminate();
        trace_.waitForFinished(10000);
    }
    // The calls made by the thread (the process's main thread has its id), or by all.
    int calls(std::optional<qint64> thread = std::nullopt) const {
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        int count = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() < 2 || !(words[1].startsWith("fsync(") || words[1].startsWith("fdatasync(")))
                continue;
            if (!thread || words[0].toLongLong() == *thread)
                ++count;
        }
        return count;
    }

private:
    QProcess trace_;
    QString log_;
};

// The real application under Xvfb with a tray host: a click on its tray icon
// opens the panel window, a click elsewhere closes it.
class TrayPanelTest : public ::testing::Test {
protected:
    // The most a state is waited for. A loaded machine can take seconds over
    // what takes milliseconds when idle; a state that comes ends the wait at once.
    static constexpr int kStateLimitMs = 20000;

    void SetUp() override {
        if (const QString reason = session.unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << qPrintable(reason);
    }

    void startTray(bool dark = false) { ASSERT_TRUE(session.startTray(dark)) << "the tray host did not come up"; }

    // The tray icon stands out from the tray it sits on.
    void expectReadableTrayIcon() {
        const QRect tray = session.trayFrame();
        ASSERT_FALSE(tray.isEmpty());
        QImage image;
        // The icon paints a moment after the tray took it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                image = session.grab(tray);
                return textContrast(image, image.rect()) > 120;
            },
            kStateLimitMs))
            << "icon contrast " << textContrast(image, image.rect());
    }

    QProcessEnvironment applicationEnvironment() const {
        QProcessEnvironment environment = session.applicationEnvironment();
        environment.insert(extraEnvironment_);
        return environment;
    }

    void startApplication(bool dark, const char* shownLine = kTrayShown) {
        // A later launch (no welcome window), light or dark.
        PreferencesStore store(session.preferencesDirectory());
        UserDefaults defaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true);
        defaults.set(QStringLiteral("firstLaunch"), true);
        defaults.set(QStringLiteral("update-feed-base-url"), QStringLiteral("http://127.0.0.1:9/"));
        if (dark)
            store.globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
        else
            store.globalDomain()->removeValue(QStringLiteral("AppleInterfaceStyle"));
        ASSERT_TRUE(session.startApplication(executable_, QString::fromLatin1(shownLine), applicationEnvironment()))
            << qPrintable(output());
    }

    QProcess& app() { return session.application(); }
    QString output() { return session.output(); }
    QString xdotool(const QStringList& arguments) { return session.xdotool(arguments); }
    bool windowVisible(const QString& name) { return session.windowVisible(name); }
    bool panelVisible() { return windowVisible(QStringLiteral("ZelVarnis Panel")); }
    QRect panelFrame() {
        return session.largestWindow(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("ZelVarnis Panel")});
    }
    void clickTrayIcon() { ASSERT_TRUE(session.clickTrayIcon()) << "no tray icon to click"; }
    void screenshot(const QString& name) { EXPECT_TRUE(session.screenshot(name)) << qPrintable(name); }

    void openPanel() {
        clickTrayIcon();
        const bool opened = QTest::qWaitFor([this] { return panelVisible(); }, kStateLimitMs);
        if (!opened)
            screenshot(QStringLiteral("tray-panel-failed.png"));
        ASSERT_TRUE(opened) << qPrintable(output());
    }

    // The grey level most of the open panel's pixels have: its background.
    int panelBackgroundGrey() {
        const QRect panel = panelFrame();
        QScreen* screen = QGuiApplication::primaryScreen();
        if (panel.isEmpty() || !screen)
            return -1;
        const QImage image = screen->grabWindow(0, panel.x(), panel.y(), panel.width(), panel.height()).toImage();
        std::map<int, int> counts;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                ++counts[qGray(image.pixel(x, y)) / 16];
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        return most == counts.end() ? -1 : most->first * 16 + 8;
    }

    void openAndClose(const QString& screenshotName, std::optional<bool> expectDark = std::nullopt) {
        EXPECT_FALSE(panelVisible());
        openPanel();
        QTest::qWait(400);
        screenshot(screenshotName);
        if (expectDark) {
            const int grey = panelBackgroundGrey();
            ASSERT_GE(grey, 0) << "the panel window was not found";
            if (*expectDark)
                EXPECT_LT(grey, 90) << "the dark panel is drawn dark";
            else
                EXPECT_GT(grey, 160) << "the light panel is drawn light";
        }
        session.click({200, 600});
        EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, kStateLimitMs));
        EXPECT_EQ(app().state(), QProcess::Running);
    }

    // The open panel's frame once it shows; empty when it does not.
    QRect shownPanelFrame() {
        QRect panel;
        const bool shown = QTest::qWaitFor(
            [&] {
                panel = panelFrame();
                return !panel.isEmpty();
            },
            kStateLimitMs);
        return shown ? panel : QRect();
    }

    // The first row's toggle, in the open panel, sits at its right end.
    static QPoint firstToggle(const QRect& panel) { return {panel.right() - 38, panel.top() + 30}; }

    void clickFirstToggle() {
        const QRect panel = shownPanelFrame();
        ASSERT_FALSE(panel.isEmpty()) << "the panel shows";
        QTest::qWait(300);
        session.click(firstToggle(panel));
    }

    // Puts the switch at the top of the panel, enabled: the store is edited
    // between a first run that creates it and the next one.
    void showFirstInThePanel(const QString& className) {
        startApplication(false);
        ASSERT_TRUE(test::stopOnceSwitchesStored(session)) << qPrintable(output());
        test::StoredSwitches stored(session);
        ASSERT_TRUE(stored.context) << qPrintable(stored.error);
        bool found = false;
        for (SwitchDescriptor& row : stored.rows) {
            if (row.switchClassName() != className)
                continue;
            row.setEnabled(true);
            row.setSortWeight(-1);
            found = true;
        }
        ASSERT_TRUE(found) << qPrintable(className);
        ASSERT_FALSE(stored.context->save());
    }

    QString executable_ = QString::fromUtf8(ZV_APP_EXECUTABLE);
    // Whether a client holds the keyboard (a recorder while it records, the
    // keyboard lock): another client's grab is refused.
    static bool keyboardGrabbed() {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // The release goes out with the grab, so a recorder starting now never
        // finds the keyboard taken by this probe.
        const xcb_grab_keyboard_cookie_t cookie =
            xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(connection, cookie, nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        free(reply);
        xcb_disconnect(connection);
        return grabbed;
    }

    // A visible window of the heads-up size.
    bool headsUpWindowVisible() {
        for (const QString& window : session.findWindows(
                 {QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(app().processId())})) {
            const QRect frame = session.geometryOf(window);
            if (frame.width() >= 190 && frame.width() <= 260 && frame.height() >= 40 && frame.height() <= 80)
                return true;
        }
        return false;
    }

    test::DesktopSession session;
    QProcessEnvironment extraEnvironment_;
};

} // namespace zv::test
