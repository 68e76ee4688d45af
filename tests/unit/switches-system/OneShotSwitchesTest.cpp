#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/switches/system/DisplaySleepSwitch.h"
#include "Zel_Varnis/switches/system/EnableScreensaveSwitch.h"
#include "Zel_Varnis/switches/system/HideDockSwitch.h"
#include "Zel_Varnis/switches/system/LockScreenSwitch.h"
#include "Zel_Varnis/switches/system/RegisterSystemSwitches.h"
#include "Zel_Varnis/switches/system/StageManagerSwitch.h"
#include "platform/desktop/AppleScriptTexts.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeToolFolder.h"
#include "tests/unit/switches-system/RecordingRow.h"
#include "tests/unit/switches-system/SystemSwitchFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

using namespace zv;

namespace {

ProcessResult exited(int status, QByteArray output = {}) {
    ProcessResult r;
    r.started = true;
    r.exitStatus = status;
    r.standardOutput = std::move(output);
    return r;
}

struct OneShotSwitches : test::SystemSwitchFixture {
    // Runs operate and answers whether the completion came at once.
    bool operateCompletesAtOnce(SwitchItem& item, StateValue requested = StateValue::on) {
        bool completed = false;
        item.operate(requested, [&] { completed = true; });
        return completed && t.processes().started.empty();
    }
    QString script(const char* name) {
        return QDir(t.bundle().resourceDirectory()).filePath(QStringLiteral("scripts/%1.scpt").arg(name));
    }
};

} // namespace

TEST_F(OneShotSwitches, ScreenSaverStartsHalfASecondAfterTheCompletion) {
    EnableScreensaveSwitch item;
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_TRUE(operateCompletesAtOnce(item));
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch Screen Saver"}));
    EXPECT_EQ(switchCount(), 1);
    advance(499);
    EXPECT_TRUE(t.processes().started.empty());
    advance(1);
    ASSERT_EQ(t.processes().started.size(), 1u);
    EXPECT_EQ(t.processes().started[0].program, t.tempPath("tools/open"));
    EXPECT_EQ(t.processes().started[0].arguments, (QStringList{"-a", "ScreenSaverEngine"}));
}

// Neither the desktop nor the X server started a screen saver: the row says
// so for a second instead of looking done.
TEST_F(OneShotSwitches, ScreenSaverThatDidNotStartShowsWhy) {
    ProcessResult refused = exited(1);
    refused.standardError = "open: cannot start the screen saver: no session bus\n";
    t.processes().setResult(t.tempPath("tools/open"), refused);
    EnableScreensaveSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    item.setState(StateValue::on);
    item.operate(StateValue::on, {});
    advance(500);
    ASSERT_EQ(row.statusUpdates.size(), 1u);
    EXPECT_EQ(row.statusUpdates[0],
              StatusInfo::error("The screen saver did not start: cannot start the screen saver: no session bus"));
    ASSERT_EQ(row.buttonUpdates.size(), 1u);
    EXPECT_FALSE(row.buttonUpdates[0].isEnabled);
    advance(1300);
    EXPECT_EQ(item.state(), StateValue::off);

    row.statusUpdates.clear();
    t.processes().setResult(t.tempPath("tools/open"), exited(0));
    item.operate(StateValue::on, {});
    advance(2000);
    EXPECT_TRUE(row.statusUpdates.empty()) << "a screen saver that started shows nothing";
}

TEST_F(OneShotSwitches, DisplaySleepRunsPmsetAfterASecondAndLogsItsStatus) {
    LogCapture log;
    t.processes().setResult(t.tempPath("tools/pmset"), exited(0));
    DisplaySleepSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    EXPECT_TRUE(operateCompletesAtOnce(item));
    advance(999);
    EXPECT_TRUE(t.processes().started.empty());
    advance(1);
    ASSERT_EQ(t.processes().started.size(), 1u);
    EXPECT_EQ(t.processes().started[0].program, t.tempPath("tools/pmset"));
    EXPECT_EQ(t.processes().started[0].arguments, QStringList{"displaysleepnow"});
    advance(2000);
    EXPECT_TRUE(log.contains("DisplaySleepSwitch result: 0"));
    EXPECT_TRUE(row.buttonUpdates.empty());
}

TEST_F(OneShotSwitches, DisplaySleepShowsWhyTheToolLeftTheDisplaysOn) {
    ProcessResult refused = exited(2);
    refused.standardError = "pmset: no DPMS and no screen saver\nsecond line\n";
    t.processes().setResult(t.tempPath("tools/pmset"), refused);
    DisplaySleepSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    item.operate(StateValue::on, {});
    advance(1000);
    ASSERT_EQ(row.statusUpdates.size(), 1u);
    EXPECT_EQ(row.statusUpdates[0], StatusInfo::error("The displays did not go to sleep: no DPMS and no screen saver"));
    ASSERT_EQ(row.buttonUpdates.size(), 1u);
    EXPECT_FALSE(row.buttonUpdates[0].isEnabled);
    advance(1300);
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_EQ(item.statusInfo(), std::nullopt);
}

TEST_F(OneShotSwitches, DisplaySleepShowsAToolThatCannotStartForOneSecond) {
    LogCapture log;
    ProcessResult missing;
    missing.errorText = "No such file or directory";
    t.processes().setResult(t.tempPath("tools/pmset"), missing);
    DisplaySleepSwitch item;
    item.setState(StateValue::on);
    test::RecordingRow row;
    item.setDelegate(&row);
    item.operate(StateValue::on, {});
    advance(1000);
    ASSERT_EQ(row.buttonUpdates.size(), 1u);
    EXPECT_FALSE(row.buttonUpdates[0].isEnabled);
    EXPECT_EQ(row.buttonUpdates[0].state, StateValue::on);
    ASSERT_EQ(row.statusUpdates.size(), 1u);
    EXPECT_EQ(row.statusUpdates[0], StatusInfo::error("No such file or directory"));
    EXPECT_TRUE(log.contains("DisplaySleepSwitch error: No such file or directory"));
    advance(999);
    EXPECT_EQ(item.state(), StateValue::on);
    advance(1);
    EXPECT_EQ(item.state(), StateValue::off);
    advance(300);
    EXPECT_EQ(row.refreshes, std::vector<bool>{false}) << "the normal row comes back";
    EXPECT_EQ(item.statusInfo(), std::nullopt);
}

TEST_F(OneShotSwitches, LockScreenNeedsTrust) {
    LockScreenSwitch item;
    EXPECT_TRUE(operateCompletesAtOnce(item));
    EXPECT_EQ(menu.cancelled, 1);
    advance(500);
    ASSERT_EQ(t.processes().started.size(), 1u);
    EXPECT_EQ(t.processes().started[0].program, osascript());
    EXPECT_EQ(t.processes().started[0].arguments, (QStringList{"-e", AppleScriptTexts::lockScreen()}));
    EXPECT_EQ(AppleScriptTexts::lockScreen(),
              "tell application \"System Events\" to keystroke \"q\" using {command down,control down}");

    permissions.trusted = false;
    item.setState(StateValue::on);
    bool completed = false;
    item.operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(item.state(), StateValue::off);
    advance(1000);
    EXPECT_EQ(t.processes().started.size(), 1u) << "nothing scheduled without trust";
    EXPECT_EQ(switchCount(), 2);
}

// Nothing on the desktop could lock the screen: never silent.
TEST_F(OneShotSwitches, LockScreenThatFailedSaysSoInAnAlert) {
    ProcessResult refused = exited(1);
    refused.standardError = "osascript: org.freedesktop.ScreenSaver: no session bus; no screen locker program is "
                            "installed\n";
    t.processes().setResult(osascript(), refused);
    LockScreenSwitch item;
    item.operate(StateValue::on, {});
    advance(600);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, "The screen could not be locked");
    // First what would make locking work, in plain words; the reasons below it.
    const QStringList parts = alerts.shown[0].informativeText.split(QStringLiteral("\n\n"));
    ASSERT_EQ(parts.size(), 2) << qPrintable(alerts.shown[0].informativeText);
    EXPECT_TRUE(parts[0].contains(QLatin1String("install a screen locker"))) << qPrintable(parts[0]);
    EXPECT_TRUE(parts[0].contains(QLatin1String("light-locker"))) << qPrintable(parts[0]);
    EXPECT_TRUE(parts[0].contains(QLatin1String("screen saver"))) << qPrintable(parts[0]);
    EXPECT_EQ(parts[1], "What was tried: org.freedesktop.ScreenSaver: no session bus; no screen locker program is "
                        "installed");
    EXPECT_EQ(alerts.shown[0].style, AlertStyle::critical);

    // Every locker's reason reaches the alert, however long the list.
    refused.standardError = "osascript: " + QByteArray(600, 'r') + "\n";
    t.processes().setResult(osascript(), refused);
    item.operate(StateValue::on, {});
    advance(600);
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_TRUE(alerts.shown[1].informativeText.endsWith(QString(600, QLatin1Char('r'))));

    t.processes().setResult(osascript(), exited(0));
    item.operate(StateValue::on, {});
    advance(600);
    EXPECT_EQ(alerts.shown.size(), 2u) << "a lock that worked says nothing";
}

TEST_F(OneShotSwitches, HideDockShowsTheLastKnownStateAndReadsOnOnlyForTheExactTextTrue) {
    HideDockSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    const std::vector<std::pair<ProcessResult, StateValue>> cases{
        {exited(0, "true\n"), StateValue::on}, {exited(0, "True\n"), StateValue::off},
        {exited(0, "true\n"), StateValue::on}, {exited(0, "1\n"), StateValue::off},
        {exited(0, "true\n"), StateValue::on}, {exited(0, "false\n"), StateValue::off},
        {exited(0, "true\n"), StateValue::on}, {exited(1, "true\n"), StateValue::off},
        {exited(0, "true\n"), StateValue::on}, {ProcessResult{}, StateValue::off},
    };
    StateValue known = StateValue::off;
    for (const auto& [result, expected] : cases) {
        t.processes().setResult(osascript(), result);
        EXPECT_EQ(item.currentState(), known) << "the Dock is never waited for";
        EXPECT_FALSE(t.processes().wasSynchronous.back());
        advance(0);
        EXPECT_EQ(item.state(), expected) << result.standardOutput.toStdString();
        known = expected;
    }
    EXPECT_EQ(t.processes().started.back().arguments, QStringList{script("dockGetAutoHideState")});
    advance(int(SwitchItem::kStateUpdateDebounce.count()));
    EXPECT_FALSE(row.refreshes.empty()) << "the row follows the answer";
}

// The Dock's key changed in the desktop while a read ran: that read's answer
// may be older than the change, and the row takes the next one's.
TEST_F(OneShotSwitches, HideDockReadsAgainAfterAChangeThatCameDuringARead) {
    HideDockSwitch item;
    t.processes().keepRunning(osascript());
    item.currentState();
    ASSERT_EQ(t.processes().running.size(), 1u);
    t.preferences().domain("com.apple.dock")->setValue("autohide", true);
    advance(int(SwitchItem::kStateUpdateDebounce.count()));
    t.processes().running[0]->end(exited(0, "false\n"));
    advance(0);
    ASSERT_EQ(t.processes().running.size(), 2u) << "a second read follows the first";
    t.processes().running[1]->end(exited(0, "true\n"));
    advance(0);
    EXPECT_EQ(item.state(), StateValue::on);
}

TEST_F(OneShotSwitches, HideDockIgnoresAReadThatStartedBeforeAChange) {
    HideDockSwitch item;
    t.processes().setResult(osascript(), exited(0, "false\n"));
    item.currentState();
    item.setState(StateValue::on);
    item.operate(StateValue::on, {});
    advance(0);
    EXPECT_EQ(item.state(), StateValue::on);
}

TEST_F(OneShotSwitches, HideDockStartsTheMatchingScriptWithoutWaiting) {
    HideDockSwitch item;
    for (auto [requested, name] :
         {std::pair{StateValue::on, "dockEnableAutoHide"}, std::pair{StateValue::off, "dockDisableAutoHide"}}) {
        std::size_t runsAtCompletion = 0;
        item.operate(requested, [&] { runsAtCompletion = t.processes().started.size(); });
        ASSERT_GE(runsAtCompletion, 1u);
        EXPECT_FALSE(t.processes().wasSynchronous[runsAtCompletion - 1]);
        EXPECT_EQ(t.processes().started[runsAtCompletion - 1].arguments, QStringList{script(name)});
    }
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch Hide Dock", "Switch"}));
}

TEST_F(OneShotSwitches, StageManagerWritesARealBooleanAndIsOfferedFrom13) {
    auto windowManager = UserDefaults::suite(t.preferences(), "com.apple.WindowManager");
    StageManagerSwitch item;
    EXPECT_EQ(item.currentState(), StateValue::off);
    windowManager->set("GloballyEnabled", QStringLiteral("1"));
    EXPECT_EQ(item.currentState(), StateValue::off);
    item.operate(StateValue::on, {});
    EXPECT_EQ(windowManager->object("GloballyEnabled"), QVariant(true));
    EXPECT_EQ(item.currentState(), StateValue::on);
    item.operate(StateValue::off, {});
    EXPECT_EQ(windowManager->object("GloballyEnabled"), QVariant(false));

    EXPECT_TRUE(StageManagerSwitch::isAvailable());
    t.system().setOSVersion(OSVersion{12, 6, 0});
    EXPECT_FALSE(StageManagerSwitch::isAvailable());
}

TEST_F(OneShotSwitches, RegistryMakesEverySwitchByItsClassName) {
    SwitchRegistry registry;
    registerSystemSwitches(registry);
    for (const char* name : {"HideDesktopIconSwitch", "ShowHiddenFilesSwitch", "HideWindowsSwitch",
                             "EnableScreensaveSwitch", "DisplaySleepSwitch", "LockScreenSwitch", "HideDockSwitch",
                             "StageManagerSwitch", "EmptyPasteboardSwitch", "EmptyTrashSwitch"}) {
        auto item = registry.make(name);
        ASSERT_TRUE(item) << name;
        EXPECT_EQ(item->identifier(), name);
        EXPECT_FALSE(item->title().isEmpty());
        for (const auto& image : {item->onImageName(), item->offImageName()}) {
            ASSERT_TRUE(image) << name;
            EXPECT_TRUE(t.bundle().pathForResource(*image, "svg", "images")) << image->toStdString();
        }
    }
}

// The same switches on real child processes: fake tools record their argv,
// and a tool that is not there cannot start.
TEST_F(OneShotSwitches, ToolsRunAsRealChildrenWithExactArguments) {
    QtProcessRunner runner;
    t.env().processes = &runner;
    test::FakeToolFolder tools(t.tempPath("tools"));
    tools.install("open");
    const auto pump = [&](const std::function<bool()>& done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };

    EnableScreensaveSwitch screenSaver;
    screenSaver.operate(StateValue::on, {});
    advance(500);
    ASSERT_TRUE(pump([&] { return tools.runs("open").size() == 1; }));
    EXPECT_EQ(tools.runs("open")[0], (QStringList{"-a", "ScreenSaverEngine"}));

    LogCapture log;
    DisplaySleepSwitch displaySleep; // no pmset in the folder
    test::RecordingRow row;
    displaySleep.setDelegate(&row);
    displaySleep.operate(StateValue::on, {});
    advance(1000);
    ASSERT_TRUE(pump([&] { return !row.statusUpdates.empty(); }));
    ASSERT_TRUE(row.statusUpdates[0].has_value());
    EXPECT_TRUE(row.statusUpdates[0]->isError());
    EXPECT_TRUE(log.contains("DisplaySleepSwitch error: "));
}
