#pragma once

#include "Zel_Varnis/panel/PanelResources.h"
#include "platform/desktop/SoundPlayer.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/FakePreferencesOpener.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/switches-system/RecordingRow.h"

#include <gtest/gtest.h>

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
