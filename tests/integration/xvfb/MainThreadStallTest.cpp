/*
 * Measures how long the main thread goes without turning its event loop while real features deal
 * with slow or blocked parties: delayed fake tools, a clipboard owner that never replies, a store
 * or preferences lock held by another program, and a busy disk. longestStall samples a 5 ms
 * precise timer during an action and a watch period after it and returns the widest gap between
 * ticks. Each test compares that gap with 100 ms and then checks that the change still took
 * effect. The fixture points the XDG and ZelVarnis folders into a temporary home before building
 * RealEnvironment and undoes this in reverse order. Tests that provide fakes to env() withdraw
 * them before they end.
 */
#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/HelperInstaller.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/core/helper/PrivilegedHelperManager.h"
#include "Zel_Varnis/panel/SettingsViewRegistry.h"
#include "Zel_Varnis/preferences/CustomizeViewController.h"
#include "Zel_Varnis/preferences/SwitchItemCell.h"
#include "Zel_Varnis/switches/display/DarkModeSchedule.h"
#include "Zel_Varnis/switches/display/DarkModeViewModel.h"
#include "Zel_Varnis/switches/display/EnableDarkModePreferences.h"
#include "Zel_Varnis/switches/display/EnableDarkModeSwitch.h"
#include "Zel_Varnis/switches/display/RegisterDisplaySwitches.h"
#include "Zel_Varnis/switches/system/DoNotDisturbSwitch.h"
#include "Zel_Varnis/switches/system/EmptyPasteboardSwitch.h"
#include "Zel_Varnis/switches/system/HideDockSwitch.h"
#include "Zel_Varnis/switches/system/RegisterSystemSwitches.h"
#include "Zel_Varnis/switches/system/ShowHiddenFilesSwitch.h"
#include "platform/RealEnvironment.h"
#include "platform/desktop/GlobalShortcutMonitor.h"
#include "platform/desktop/SimulatedControlCenter.h"
#include "platform/desktop/linux/ClipboardPasteboard.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/ServiceLauncher.h"
#include "platform/ipc/ZelVarnisXPCProtocol.h"
#include "platform/settings/BridgeTable.h"
#include "platform/settings/SettingsBridge.h"
#include "platform/store/ObjectContext.h"
#include "platform/system/ToolMap.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeDesktopSettings.h"
#include "tests/support/FakeDistributedNotifications.h"
#include "tests/support/FakeStatusMenuControl.h"
#include "tests/support/FakeToolFolder.h"
#include "tests/support/FakeWakeMonitor.h"
#include "tests/support/ForeignFileLock.h"
#include "tests/support/X11KeyCode.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace zv;
using namespace std::chrono_literals;

namespace {

// Each fake tool is installed to take this long before it answers. Watch periods of kSlow + 500 ms
// let the answer arrive inside the measurement.
constexpr auto kSlow = 1500ms;
constexpr qint64 kMaxStallMs = 100;

// The longest time the main thread did not turn its event loop while the
// action ran and for a while after it (when the slow tools answer).
qint64 longestStall(const std::function<void()>& action, std::chrono::milliseconds watchFor) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // Each tick records the gap since the previous tick. An idle loop gives gaps near 5 ms, so a
    // gap of 300 ms means the loop was held for about that long.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticker.start(5);
    action();
    // The action runs between two ticks, so its own duration is counted here. For example, a tick
    // at 3 ms followed by an action that ends at 253 ms records 250 ms.
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
    QTest::qWait(int(watchFor.count()));
    // A stall at the end of the watch returns from the wait without another tick.
    return std::max(longest, clock.elapsed() - last);
}

// Writes that keep the disk busy, as a loaded machine's do: two loops of
// small synced writes and one of a large file synced at its end, each in a
// session of its own so that its whole group ends with it.
class DiskLoad {
public:
    // Each loop runs in the given folder, so its files land in the test's temporary home. setsid
    // makes the shell the leader of a new process group whose id equals its pid.
    explicit DiskLoad(QString folder) : folder_(std::move(folder)) {
        const QString loops[] = {
            QStringLiteral("while :; do dd if=/dev/zero of=small-a bs=4k count=64 oflag=sync 2>/dev/null; done"),
            QStringLiteral("while :; do dd if=/dev/zero of=small-b bs=4k count=64 oflag=sync 2>/dev/null; done"),
            QStringLiteral("while :; do dd if=/dev/zero of=large bs=1M count=512 conv=fdatasync 2>/dev/null; done"),
        };
        for (const QString& loop : loops) {
            auto& process = processes_.emplace_back(std::make_unique<QProcess>());
            process->setWorkingDirectory(folder_);
            process->setChildProcessModifier([] { ::setsid(); });
            process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), loop});
            process->waitForStarted(5000);
        }
    }
    ~DiskLoad() {
        // A negative pid sends the signal to the whole group, so the dd that is running dies along
        // with its shell. Each process is waited for before its files are removed.
        for (auto& process : processes_) {
            if (process->processId() > 0)
                ::kill(-pid_t(process->processId()), SIGKILL);
            process->waitForFinished(10000);
        }
        for (const char* name : {"small-a", "small-b", "large"})
            QFile::remove(QDir(folder_).filePath(QLatin1String(name)));
    }
    // Every loop runs and the large file is being written.
    bool running() const {
        // The load counts as running only when all three shells are alive and the large file has
        // bytes within 10 s, which shows dd has begun writing.
        return std::all_of(processes_.begin(), processes_.end(),
                           [](const auto& process) { return process->state() == QProcess::Running; }) &&
               QTest::qWaitFor([this] { return QFileInfo(QDir(folder_).filePath(QStringLiteral("large"))).size() > 0; },
                               10000);
    }

private:
    QString folder_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// The real facilities on a private home, with every slow party played by a
// fake that takes its time.
class MainThreadStallTest : public ::testing::Test {
protected:
    // Skipped tests return before any environment exists. The four folders all lie inside home_,
    // and RealEnvironment is built only after they are set, so everything it opens points into the
    // temporary home.
    void SetUp() override {
        if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(home_.isValid());
        for (const auto& [name, folder] : {std::pair{"XDG_CONFIG_HOME", "config"},
                                           {"XDG_DATA_HOME", "data"},
                                           {"XDG_STATE_HOME", "state"},
                                           {"ZELVARNIS_PREFERENCES_DIR", "Preferences"}})
            qputenv(name, home_.filePath(QString::fromLatin1(folder)).toUtf8());
        qputenv("ZELVARNIS_BUNDLE_DIR", ZV_BUNDLE_DIR);
        environment_ = std::make_unique<RealEnvironment>();
    }

    void TearDown() override {
        // The environment is destroyed while the variables it was built from are still set.
        environment_.reset();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "ZELVARNIS_PREFERENCES_DIR",
                                 "ZELVARNIS_BUNDLE_DIR"})
            qunsetenv(name);
    }

    Environment& env() { return environment_->env(); }

    QTemporaryDir home_;
    // tools_ is declared after home_, so it is constructed with the temporary folder's path
    // already valid.
    test::FakeToolFolder tools_{home_.path()};
    std::unique_ptr<RealEnvironment> environment_;
};

TEST_F(MainThreadStallTest, ASlowAuthenticationDialogHoldsNothingUp) {
    // The fake pkexec exits with 126 after kSlow. blessHelper must return at once and report
    // through its callback during the watch; a helper that is not installed and exactly one run of
    // pkexec are expected.
    tools_.install(QStringLiteral("pkexec"), 126, {}, kSlow);
    // The helper's socket path does not exist, and the system folder is inside the temporary home.
    PrivilegedHelperManager manager(env(), {home_.filePath(QStringLiteral("no-helper.sock")),
                                            home_.filePath(QStringLiteral("system")), tools_.path("pkexec")});
    std::optional<HelperInstaller::BlessResult> outcome;
    EXPECT_LT(longestStall([&] { manager.blessHelper([&](const auto& result) { outcome = result; }); }, kSlow + 500ms),
              kMaxStallMs);
    ASSERT_TRUE(outcome) << "the authentication's answer arrives";
    EXPECT_FALSE(outcome->installed);
    EXPECT_EQ(tools_.runs(QStringLiteral("pkexec")).size(), 1);
}

TEST_F(MainThreadStallTest, ASlowDisplayColourServiceHoldsNothingUp) {
    // The service answers only after kSlow, yet the watch lasts just 300 ms. launch must therefore
    // return its connection without waiting for the service.
    tools_.install(QStringLiteral("service"), 0, {}, kSlow);
    QPointer<ipc::Connection> connection;
    QString error;
    EXPECT_LT(longestStall(
                  [&] {
                      connection = ipc::ServiceLauncher::launch(
                          tools_.path(QStringLiteral("service")), ZelVarnisXPCProtocol::emptyInterface(),
                          ZelVarnisXPCProtocol::interface(), {}, *env().scheduler, &error);
                  },
                  300ms),
              kMaxStallMs);
    EXPECT_TRUE(connection) << error.toStdString();
    // QPointer does not own the connection, so it is deleted here explicitly.
    delete connection.data();
}

TEST_F(MainThreadStallTest, ASlowDockScriptHoldsNothingUpAndTheRowFollowsItsAnswer) {
    // The fake osascript prints "true" after kSlow, and the override sends the switch's calls to
    // /usr/bin/osascript there instead.
    tools_.install(QStringLiteral("osascript"), 0, "true\n", kSlow);
    env().tools->setOverride(QStringLiteral("/usr/bin/osascript"), tools_.path(QStringLiteral("osascript")));
    HideDockSwitch dock;
    // currentState must answer off immediately instead of waiting. The later state() of on shows
    // that the row took the script's answer once it came.
    EXPECT_LT(longestStall([&] { EXPECT_EQ(dock.currentState(), StateValue::off); }, kSlow + 500ms), kMaxStallMs);
    EXPECT_EQ(dock.state(), StateValue::on);
}

// An X client that takes the clipboard and never answers a request for it.
class SilentClipboardOwner {
public:
    // The constructor connects to the display named by DISPLAY and creates a 1x1 input-only window
    // to own CLIPBOARD. It never reads its events, so every request for the clipboard's contents
    // goes unanswered. If the connection or atom fails, owning_ stays false and the test stops at
    // its assertion.
    SilentClipboardOwner() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        const char* name = "CLIPBOARD";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        if (!atom)
            return;
        xcb_set_selection_owner(connection_, window, atom->atom, XCB_CURRENT_TIME);
        // Asked back: a request only flushed may not have reached the server
        // before the application asks who owns the selection.
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr);
        owning_ = owner && owner->owner == window;
        // xcb allocates its replies and the caller frees them; when a reply failed, free receives
        // a null pointer and does nothing.
        std::free(owner);
        std::free(atom);
    }
    ~SilentClipboardOwner() { xcb_disconnect(connection_); }
    bool owning() const { return owning_; }

private:
    xcb_connection_t* connection_;
    bool owning_ = false;
};

TEST_F(MainThreadStallTest, AClipboardOwnerThatNeverAnswersHoldsNothingUp) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SilentClipboardOwner owner;
    ASSERT_TRUE(owner.owning());
    ClipboardPasteboard pasteboard;
    // The real X clipboard is put behind Pasteboard. It is withdrawn at the end of the test before
    // the local object is destroyed.
    env().provide<Pasteboard>(&pasteboard);
    EmptyPasteboardSwitch item;
    bool enabled = false;
    // isEnabled must return within 100 ms even though the owner never sends the data.
    EXPECT_LT(longestStall([&] { enabled = item.isEnabled(); }, 100ms), kMaxStallMs);
    EXPECT_TRUE(enabled) << "another program's clipboard counts as one item";
    env().provide<Pasteboard>(static_cast<Pasteboard*>(nullptr));
}

// Do Not Disturb as the application runs it: the simulated Control Center
// keeps its start and end beside the setting, writing them from inside its
// observer of the same domain.
class DoNotDisturbStall : public MainThreadStallTest {
protected:
    void SetUp() override {
        MainThreadStallTest::SetUp();
        // After a skip there is no environment, so nothing here may call env().
        if (IsSkipped())
            return;
        // The simulated control center fills two roles, ControlCenter and PointerEvents; every
        // other party is a fake owned by the fixture.
        controlCenter_ = std::make_unique<SimulatedControlCenter>(*env().preferences, *env().system, nullptr);
        env().provide<ControlCenter>(controlCenter_.get());
        env().provide<PointerEvents>(controlCenter_.get());
        env().provide<AccessPermissions>(&permissions_);
        env().provide<StatusMenuControl>(&menu_);
        env().provide<WakeMonitor>(&wake_);
        env().provide<DistributedNotificationCenter>(&distributed_);
    }
    void TearDown() override {
        // Each provider is withdrawn before the objects it points to are destroyed. A skipped test
        // has no environment, so there is nothing to withdraw.
        if (environment_) {
            env().provide<DistributedNotificationCenter>(nullptr);
            env().provide<WakeMonitor>(nullptr);
            env().provide<StatusMenuControl>(nullptr);
            env().provide<AccessPermissions>(nullptr);
            env().provide<PointerEvents>(nullptr);
            env().provide<ControlCenter>(nullptr);
        }
        controlCenter_.reset();
        MainThreadStallTest::TearDown();
    }
    bool dndStored() {
        const auto value = plist::readFile(
            QDir(env().preferences->rootDirectory())
                .filePath(
                    QStringLiteral("ByHost/com.apple.notificationcenterui.%1.plist").arg(env().preferences->hostId())));
        // The file counts as stored only when doNotDisturb is true and dndEnd has been written
        // beside it.
        return value && value->toMap().value(QStringLiteral("doNotDisturb")).toBool() &&
               value->toMap().contains(QStringLiteral("dndEnd"));
    }

    std::unique_ptr<SimulatedControlCenter> controlCenter_;
    test::FakePermissions permissions_;
    test::FakeStatusMenuControl menu_;
    FakeWakeMonitor wake_;
    test::FakeDistributedNotifications distributed_;
};

TEST_F(DoNotDisturbStall, AClickHoldsNothingUpAndReachesTheFile) {
    DoNotDisturbSwitch item;
    EXPECT_LT(longestStall(
                  [&] {
                      // The state is set first and then the operation runs, as a click does. The
                      // file is checked only after the 1500 ms watch.
                      item.setState(StateValue::on);
                      item.operate(StateValue::on, nullptr);
                  },
                  1500ms),
              kMaxStallMs);
    EXPECT_TRUE(dndStored());
}

TEST_F(DoNotDisturbStall, AChangeMadeInTheDesktopHoldsNothingUp) {
    const auto banners = DesktopSettingKey::gsettings("org.gnome.desktop.notifications", "show-banners");
    test::FakeDesktopSettings desktop(*env().scheduler);
    // Banners start on. The bridge is started, and a 200 ms wait lets it settle before the change
    // to off is measured; dndStored then shows the bridge carried the change into the Do Not
    // Disturb file.
    desktop.install(banners, true);
    SettingsBridge bridge(*env().preferences, desktop, bridgeTable());
    bridge.start();
    QTest::qWait(200);
    EXPECT_LT(longestStall([&] { desktop.change(banners, false); }, 1000ms), kMaxStallMs);
    EXPECT_TRUE(dndStored());
}

TEST_F(MainThreadStallTest, EditingACustomDarkModeTimeHoldsNothingUpAndStoresEveryStep) {
    env().standardDefaults->set(QString::fromLatin1(DarkModeViewModel::kSwitchType),
                                static_cast<qint64>(DarkModeSwitchType::customTime));
    EnableDarkModeSwitch item;
    EnableDarkModePreferences view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTimeEdit& from = *view.fromDatePicker;
    from.setFocus();
    from.setCurrentSection(QDateTimeEdit::HourSection);
    const QTime before = from.time();
    // Nine presses as a user types them, each in a turn of the event loop of its own.
    EXPECT_LT(longestStall(
                  [&] {
                      // The presses are scheduled at 0, 30, …, 240 ms. The action only queues
                      // them, so the presses themselves fall inside the watch.
                      for (int press = 0; press < 9; ++press)
                          QTimer::singleShot(30 * press, &from, [&from] { QTest::keyClick(&from, Qt::Key_Down); });
                  },
                  600ms),
              kMaxStallMs);
    // Each Down press in the hour section goes back one hour, so nine presses give nine hours
    // earlier. A lost press would leave a different hour.
    EXPECT_EQ(from.time(), before.addSecs(-9 * 3600)) << "keystrokes were lost";
    const auto stored = env().standardDefaults->date(QString::fromLatin1(DarkModeKeys::kFromDate));
    ASSERT_TRUE(stored);
    // The stored date is compared in local time, the same time the field shows.
    EXPECT_EQ(stored.value.toLocalTime().time().hour(), from.time().hour()) << "the field and the file disagree";
}

// The switch store while another program writes to it: the Customize pane's
// tick shows at once and reaches the file once the other program is done.
TEST_F(MainThreadStallTest, ACustomizeClickWhileAnotherProgramHoldsTheStoreHoldsNothingUp) {
    SwitchRegistry registry;
    registerSystemSwitches(registry);
    registerDisplaySwitches(registry);
    SettingsViewRegistry settingsViews;
    test::FakeAlertPresenter alerts;
    env().provide<AlertPresenter>(&alerts);
    const QString path = QDir(env().dataDirectory).filePath(QLatin1String(DataStack::kStoreFileName));
    DataStack stack(registry, path);
    std::optional<QString> error = QStringLiteral("not loaded");
    stack.loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
    ASSERT_FALSE(error) << error->toStdString();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    // The other program waits its turn if the store is still writing what it loaded.
    sqlite3_busy_timeout(other, 10'000);
    // The update inside an exclusive transaction keeps the write lock until the COMMIT below, so
    // the pane's save cannot land while the click is being measured.
    ASSERT_EQ(
        sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE SwitchDescriptor SET isCustom = 0", nullptr, nullptr, nullptr),
        SQLITE_OK);
    {
        CustomizeViewController pane(env(), stack, registry, settingsViews);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        // The first row of the table is the one clicked.
        auto* cell = qobject_cast<SwitchItemCell*>(pane.tableView->itemWidget(pane.tableView->item(0)));
        ASSERT_TRUE(cell);
        const bool wasEnabled = cell->switchDescriptor->enabled();
        const QString className = cell->switchDescriptor->switchClassName().value_or(QString());
        EXPECT_LT(longestStall([&] { cell->enableCheckButton->click(); }, 300ms), kMaxStallMs);
        EXPECT_EQ(cell->switchDescriptor->enabled(), !wasEnabled);
        // The click changes the object in memory, and its save stays pending behind the lock.
        EXPECT_TRUE(stack.viewContext()->hasPendingSave());

        // Releasing the lock lets the pending save finish within the 5 s wait that follows.
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !stack.viewContext()->hasPendingSave(); }, 5000));
        sqlite3_stmt* query = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT enabled FROM SwitchDescriptor WHERE switchClassName = ?", -1,
                                     &query, nullptr),
                  SQLITE_OK);
        const QByteArray name = className.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text when it is bound.
        sqlite3_bind_text(query, 1, name.constData(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(query, 0) != 0, !wasEnabled);
        sqlite3_finalize(query);
    }
    sqlite3_close(other);
    env().provide<AlertPresenter>(nullptr);
}

// A Customize tick while another program holds the store, then a quit before
// it lets go: the next start has the tick. It used to be lost.
TEST_F(MainThreadStallTest, ACustomizeClickTheHeldStoreCouldNotTakeSurvivesAQuit) {
    SwitchRegistry registry;
    registerSystemSwitches(registry);
    registerDisplaySwitches(registry);
    SettingsViewRegistry settingsViews;
    test::FakeAlertPresenter alerts;
    env().provide<AlertPresenter>(&alerts);
    const QString path = QDir(env().dataDirectory).filePath(QLatin1String(DataStack::kStoreFileName));
    QString className;
    bool enabled = false;
    sqlite3* other = nullptr;
    {
        DataStack stack(registry, path);
        std::optional<QString> error = QStringLiteral("not loaded");
        stack.loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
        ASSERT_FALSE(error) << error->toStdString();
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, 10'000);
        // An immediate transaction takes the write lock at once without changing anything, so the
        // rollback later leaves the table as the store last wrote it.
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        CustomizeViewController pane(env(), stack, registry, settingsViews);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        auto* cell = qobject_cast<SwitchItemCell*>(pane.tableView->itemWidget(pane.tableView->item(0)));
        ASSERT_TRUE(cell);
        className = cell->switchDescriptor->switchClassName().value_or(QString());
        cell->enableCheckButton->click();
        enabled = cell->switchDescriptor->enabled();
        EXPECT_TRUE(stack.viewContext()->hasPendingSave());
    } // the quit, with the store still held
    // The lock is released only after the stack and the pane have been destroyed with their save
    // still pending.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    DataStack restarted(registry, path);
    std::optional<QString> error = QStringLiteral("not loaded");
    restarted.loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
    ASSERT_FALSE(error) << error->toStdString();
    const auto rows = restarted.viewContext()->fetch(SwitchDescriptor::fetchRequest());
    ASSERT_TRUE(rows);
    bool found = false;
    // Rows are matched by class name, and the clicked row must hold the value it had at the quit.
    for (const ManagedObjectPtr& object : *rows) {
        const SwitchDescriptor row(object);
        if (row.switchClassName() != className)
            continue;
        found = true;
        EXPECT_EQ(row.enabled(), enabled) << qPrintable(className);
    }
    EXPECT_TRUE(found) << qPrintable(className);
    env().provide<AlertPresenter>(nullptr);
}

// With the disk under load, a switch's toggle, a Customize drag and an edit
// in Preferences each store their change, and none holds the main thread up:
// the writes and their syncs run on the writer's threads. Each used to sync
// on the main thread and stalled it for hundreds of milliseconds.
TEST_F(MainThreadStallTest, UnderDiskLoadAToggleACustomizeDragAndAPreferencesEditHoldNothingUp) {
    test::FakePermissions permissions;
    test::FakeStatusMenuControl menu;
    test::FakeWorkspace workspace;
    test::FakeAlertPresenter alerts;
    env().provide<AccessPermissions>(&permissions);
    env().provide<StatusMenuControl>(&menu);
    env().provide<Workspace>(&workspace);
    env().provide<AlertPresenter>(&alerts);
    SwitchRegistry registry;
    registerSystemSwitches(registry);
    registerDisplaySwitches(registry);
    SettingsViewRegistry settingsViews;
    DataStack stack(registry, QDir(env().dataDirectory).filePath(QLatin1String(DataStack::kStoreFileName)));
    std::optional<QString> error = QStringLiteral("not loaded");
    stack.loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
    ASSERT_FALSE(error) << error->toStdString();
    env().standardDefaults->set(QString::fromLatin1(DarkModeViewModel::kSwitchType),
                                static_cast<qint64>(DarkModeSwitchType::customTime));
    ShowHiddenFilesSwitch toggled;
    EnableDarkModeSwitch darkMode;
    EnableDarkModePreferences edited;
    edited.show();
    CustomizeViewController pane(env(), stack, registry, settingsViews);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edited));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    const QString folder = env().preferences->rootDirectory();
    const auto finderShowsAll = [&] {
        const auto finder = plist::readFile(QDir(folder).filePath(QStringLiteral("com.apple.finder.plist")));
        return finder && finder->toMap().value(QStringLiteral("AppleShowAllFiles")).toBool();
    };

    // The load writes to the same disk as the store and the preferences. A one-second wait lets it
    // build up before anything is measured.
    DiskLoad load(home_.path());
    ASSERT_TRUE(load.running());
    QTest::qWait(1000);
    // The toggle writes AppleShowAllFiles into the finder plist, and the file is polled for up to
    // 30 s for it.
    const qint64 toggle = longestStall([&] { toggled.performShortcutAction(); }, 1500ms);
    EXPECT_TRUE(QTest::qWaitFor(finderShowsAll, 30000)) << "the toggle was not stored";

    // A row dragged from the sixth place to the second: every row's order is saved.
    auto* dragged = qobject_cast<SwitchItemCell*>(pane.tableView->itemWidget(pane.tableView->item(5)));
    ASSERT_TRUE(dragged);
    QMimeData drag;
    drag.setData(QString::fromLatin1(CustomizeViewController::switchItemType),
                 dragged->switchDescriptor->switchClassName().value_or(QString()).toUtf8());
    bool dropped = false;
    // Row index 1 with above places the dragged row second. The save is complete only when nothing
    // is pending and no changes remain.
    const qint64 customize = longestStall([&] { dropped = pane.acceptDrop(&drag, 1, DropOperation::above); }, 1500ms);
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !stack.viewContext()->hasPendingSave() && !stack.viewContext()->hasChanges(); }, 30000))
        << "the Customize drag was not saved";

    QTimeEdit& from = *edited.fromDatePicker;
    from.setFocus();
    from.setCurrentSection(QDateTimeEdit::HourSection);
    // A single Down press counts as stored once the preferences report no pending writes.
    const qint64 edit = longestStall([&] { QTest::keyClick(&from, Qt::Key_Down); }, 1500ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !env().preferences->hasPendingWrites(); }, 30000))
        << "the edit was not stored";

    // The three figures are printed before the assertions, so they appear even when one of them
    // fails.
    std::printf("Longest main-thread stall under disk load: toggle %lld ms, Customize drag %lld ms, "
                "Preferences edit %lld ms\n",
                static_cast<long long>(toggle), static_cast<long long>(customize), static_cast<long long>(edit));
    EXPECT_LT(toggle, kMaxStallMs);
    EXPECT_LT(customize, kMaxStallMs);
    EXPECT_LT(edit, kMaxStallMs);
    env().provide<AlertPresenter>(nullptr);
    env().provide<Workspace>(nullptr);
    env().provide<StatusMenuControl>(nullptr);
    env().provide<AccessPermissions>(nullptr);
}

// A global shortcut whose switch writes a domain another program holds for
// three seconds: the press is answered at once, and the change is written
// under the lock once it is free.
TEST_F(MainThreadStallTest, AShortcutWhileAnotherProgramHoldsThePreferencesLockHoldsNothingUp) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    test::FakePermissions permissions;
    test::FakeStatusMenuControl menu;
    test::FakeWorkspace workspace;
    env().provide<AccessPermissions>(&permissions);
    env().provide<StatusMenuControl>(&menu);
    env().provide<Workspace>(&workspace);
    auto monitor = GlobalShortcutMonitor::createForPlatform(*env().scheduler);
    ShowHiddenFilesSwitch item;
    int presses = 0;
    // 'h' with Control and Alt; the key code is the server's for the keysym.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // A result of 0 means the server has no key for the keysym, and the assertion below stops the
    // test.
    const std::uint32_t h = test::keyCodeFor(connection, 0x68);
    xcb_disconnect(connection);
    ASSERT_NE(h, 0u);
    // The shortcut is the key with Control and Option. Its action counts the press and runs the
    // switch, and returning true reports it as handled.
    ASSERT_TRUE(monitor->addAction(std::make_shared<ShortcutAction>(
        ShortcutAction{{h, Shortcut::kControl | Shortcut::kOption, "h", "h"}, [&](const ShortcutAction&) {
                           ++presses;
                           item.performShortcutAction();
                           return true;
                       }})));

    const QString folder = env().preferences->rootDirectory();
    test::ForeignFileLock other(QDir(folder).filePath(QStringLiteral(".com.apple.finder.plist.lock")));
    ASSERT_TRUE(other.held());
    // The lock is let go at 3 s, inside the 3500 ms watch, so the write that waited for it happens
    // while stalls are still being measured.
    QTimer::singleShot(3000, [&] { other.release(); });
    QProcess press;
    EXPECT_LT(longestStall(
                  [&] {
                      press.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+h")});
                  },
                  3500ms),
              kMaxStallMs);
    // Exactly one press shows the key reached the monitor once, and the poll after it shows the
    // write waited for the lock and then reached the file.
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto finder = plist::readFile(QDir(folder).filePath(QStringLiteral("com.apple.finder.plist")));
            return finder && finder->toMap().value(QStringLiteral("AppleShowAllFiles")).toBool();
        },
        5000));
    // The monitor is destroyed before the fakes its switch uses are withdrawn.
    monitor.reset();
    env().provide<Workspace>(nullptr);
    env().provide<StatusMenuControl>(nullptr);
    env().provide<AccessPermissions>(nullptr);
}

} // namespace
