// An open panel row follows a change made in the desktop's own settings: the
// settings bridge on GSettings' key-file backend, the gsettings tool as the
// desktop, and the switch in a real row that is never made again.

#include "Zel_Varnis/core/StatusMenuControl.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/switches/display/EnableDarkModeSwitch.h"
#include "Zel_Varnis/switches/system/DoNotDisturbSwitch.h"
#include "Zel_Varnis/switches/system/HideDesktopIconSwitch.h"
#include "Zel_Varnis/switches/system/HideDockSwitch.h"
#include "Zel_Varnis/switches/system/ShowHiddenFilesSwitch.h"
#include "platform/desktop/SimulatedControlCenter.h"
#include "platform/foundation/Process.h"
#include "platform/settings/BridgeTable.h"
#include "platform/settings/SettingsBridge.h"
#include "platform/settings/linux/GSettingsStore.h"
#include "platform/settings/linux/LinuxDesktopSettings.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeStatusMenuControl.h"
#include "tests/support/FakeWakeMonitor.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/ipc/SocketPump.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace zv;
using namespace std::chrono_literals;

namespace {

// unique_ptr members are destroyed in reverse order, so the bridge, which is given a reference to
// *settings, goes before settings, and settings before controlCenter.
struct DesktopSettingsRows : ::testing::Test {
    test::TestEnvironment t;
    test::FakePermissions permissions;
    test::FakeStatusMenuControl menu;
    FakeWakeMonitor wake;
    QtProcessRunner runner;
    std::unique_ptr<SimulatedControlCenter> controlCenter;
    std::unique_ptr<LinuxDesktopSettings> settings;
    std::unique_ptr<SettingsBridge> bridge;
    // Holds the variable's earlier value so TearDown can restore it; no value means it was unset
    // before the test.
    std::optional<QByteArray> preferencesDir;

    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            GTEST_SKIP() << "gsettings is not installed";
        registerPanelResources();
        t.env().provide<AccessPermissions>(&permissions);
        t.env().provide<StatusMenuControl>(&menu);
        t.env().provide<WakeMonitor>(&wake);
        controlCenter = std::make_unique<SimulatedControlCenter>(t.preferences(), t.system(), nullptr);
        t.env().provide<ControlCenter>(controlCenter.get());
        t.env().provide<PointerEvents>(controlCenter.get());
        // The Dock's state is read by the bundle's script in the simulated
        // osascript, from this test's preference files.
        t.env().processes = &runner;
        t.tools().setOverride(QStringLiteral("/usr/bin/osascript"),
                              QStringLiteral(ZV_BUNDLE_DIR "/libexec/sim/osascript"));
        if (qEnvironmentVariableIsSet("ZELVARNIS_PREFERENCES_DIR"))
            preferencesDir = qgetenv("ZELVARNIS_PREFERENCES_DIR");
        // Points the variable at this test's preference files, so the simulated osascript reads
        // the same files the switches write.
        qputenv("ZELVARNIS_PREFERENCES_DIR", t.preferences().rootDirectory().toUtf8());
        // The desktop settings read and watch GSettings through GSettingsStore, on the test's
        // scheduler.
        settings = std::make_unique<LinuxDesktopSettings>(t.scheduler(), QDBusConnection::sessionBus(),
                                                          std::make_unique<GSettingsStore>(t.scheduler()));
        bridge = std::make_unique<SettingsBridge>(t.preferences(), *settings, bridgeTable());
        // Starting the bridge and then settling lets its first reads finish before any case
        // changes a key.
        bridge->start();
        settle();
    }
    void TearDown() override {
        if (preferencesDir)
            qputenv("ZELVARNIS_PREFERENCES_DIR", *preferencesDir);
        else
            qunsetenv("ZELVARNIS_PREFERENCES_DIR");
    }

    // Runs gsettings and waits; it succeeds only on a normal exit with code 0 within 10 seconds,
    // so a timeout or a crash counts as failure.
    static bool gsettings(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("gsettings"), arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    void settle() {
        // Four rounds of pumping events and moving the clock 300 ms each, 1.2 s of test time in
        // all.
        for (int i = 0; i < 4; ++i) {
            test::pumpBriefly(t.scheduler());
            t.advance(300ms);
        }
    }
    // Waits for the row itself, with time moving on for its debounce and the
    // bridge's answers; another program's change arrives when GIO's file
    // monitor gets to it.
    bool rowBecomes(const SwitchCell& cell, StateValue state) {
        // Each check moves the clock 100 ms before reading the row, so debounces elapse while the
        // real file monitor is waited on; 30'000 is the limit handed to pumpUntil.
        return test::pumpUntil(
            t.scheduler(),
            [&] {
                t.advance(100ms);
                return cell.toggleState() == state;
            },
            30'000);
    }
};

// on and off are the gsettings values that should turn the switch on and off; for Hide Desktop
// Icons, show-desktop-icons false means the switch is on.
struct DesktopChange {
    const char* schema;
    const char* key;
    const char* on;
    const char* off;
};

struct Case {
    const char* name;
    std::function<std::unique_ptr<SwitchItem>()> make;
    DesktopChange change;
};

// Registered under its class name, as the catalogue has it.
template <typename Item> std::function<std::unique_ptr<SwitchItem>()> maker(const char* className) {
    // Registration runs while the cases array is built, so every class is registered before the
    // first case makes its row.
    SwitchRegistry::shared().registerClass<Item>(QString::fromLatin1(className));
    return [] { return std::make_unique<Item>(); };
}

TEST_F(DesktopSettingsRows, AChangeInTheDesktopsSettingsReachesTheOpenRow) {
    const Case cases[] = {
        {"Show Hidden Files",
         maker<ShowHiddenFilesSwitch>("ShowHiddenFilesSwitch"),
         {"org.gtk.Settings.FileChooser", "show-hidden", "true", "false"}},
        {"Hide Desktop Icons",
         maker<HideDesktopIconSwitch>("HideDesktopIconSwitch"),
         {"org.nemo.desktop", "show-desktop-icons", "false", "true"}},
        {"Hide Dock",
         maker<HideDockSwitch>("HideDockSwitch"),
         {"org.gnome.shell.extensions.dash-to-dock", "autohide", "true", "false"}},
        {"Do Not Disturb",
         maker<DoNotDisturbSwitch>("DoNotDisturbSwitch"),
         {"org.gnome.desktop.notifications", "show-banners", "false", "true"}},
        {"Dark Mode",
         maker<EnableDarkModeSwitch>("EnableDarkModeSwitch"),
         {"org.gnome.desktop.interface", "color-scheme", "prefer-dark", "default"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString schema = QString::fromLatin1(c.change.schema);
        const QString key = QString::fromLatin1(c.change.key);
        // list-keys fails when the schema is not installed; that case is recorded as a failure and
        // the remaining cases still run.
        if (!gsettings({"list-keys", schema})) {
            ADD_FAILURE() << c.change.schema << " is not installed";
            continue;
        }
        // The desktop is set to off and settled before the row exists, so the row starts from a
        // known state.
        ASSERT_TRUE(gsettings({"set", schema, key, QString::fromLatin1(c.change.off)}));
        settle();
        std::unique_ptr<SwitchItem> item = c.make();
        // cell is declared after item and so is destroyed first, which means it never outlives the
        // item it shows.
        SwitchCell cell;
        cell.setSwitchItem(item.get());
        ASSERT_TRUE(rowBecomes(cell, StateValue::off));

        // The same cell, never rebuilt, must follow the change in both directions.
        ASSERT_TRUE(gsettings({"set", schema, key, QString::fromLatin1(c.change.on)}));
        EXPECT_TRUE(rowBecomes(cell, StateValue::on)) << "turned on in the desktop";
        ASSERT_TRUE(gsettings({"set", schema, key, QString::fromLatin1(c.change.off)}));
        EXPECT_TRUE(rowBecomes(cell, StateValue::off)) << "turned off in the desktop";
    }
}

} // namespace
