#pragma once

#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/switches/system/RegisterSystemSwitches.h"
#include "platform/desktop/SoundPlayer.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/FakePreferencesOpener.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/switches-system/RecordingRow.h"

#include <gtest/gtest.h>
#include <memory>

namespace zv::test {

// A test environment whose device, desktop and background facilities are fakes.
struct DeviceSwitchFixture : ::testing::Test {
    TestEnvironment t;
    FakeDeviceFacilities devices{t.env()};
    InlineBackgroundQueue& background = devices.background;
    FakeAudioInput& audio = devices.audio;
    FakeUserNotificationCenter& userNotifications = devices.userNotifications;
    FakeBluetooth& bluetooth = devices.bluetooth;
    FakeVolumes& volumes = devices.volumes;
    FakeWorkspace workspace;
    FakePermissions permissions;
    FakeAlertPresenter alerts;
    FakeDesktopActions desktopActions;
    FakePreferencesOpener preferences;
    // A sound "program" that exists everywhere; the fake runner records the start.
    SoundPlayer sounds{t.bundle(), t.processes(), {QStringLiteral("/usr/bin/true")}};

    DeviceSwitchFixture() {
        registerPanelResources();
        Environment& env = t.env();
        env.provide<Workspace>(&workspace);
        env.provide<AccessPermissions>(&permissions);
        env.provide<AlertPresenter>(&alerts);
        env.provide<DesktopActions>(&desktopActions);
        env.provide<SoundPlayer>(&sounds);
        env.provide<PreferencesOpener>(&preferences);
    }

    // The switch as the panel makes it, by its class name: with the identifier
    // of its registration.
    template <typename T> std::unique_ptr<T> made(const QString& className) {
        SwitchRegistry registry;
        registerSystemSwitches(registry);
        return std::unique_ptr<T>(dynamic_cast<T*>(registry.make(className).release()));
    }

    void advance(int ms) { t.advance(std::chrono::milliseconds(ms)); }
    qint64 switchCount() { return t.defaults().integerForKey(QStringLiteral("switchCount")); }
    QStringList soundsPlayed() {
        QStringList played;
        for (const auto& spec : t.processes().started)
            if (spec.program == QStringLiteral("/usr/bin/true"))
                played << QFileInfo(spec.arguments.value(0)).completeBaseName();
        return played;
    }
};

} // namespace zv::test
