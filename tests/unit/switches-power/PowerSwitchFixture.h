#pragma once

#include "Zel_Varnis/core/HelperInstallGate.h"
#include "Zel_Varnis/core/StatusMenuControl.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/switches/system/RemoteHelperSource.h"
#include "platform/desktop/AccessPermissions.h"
#include "platform/desktop/DistributedNotificationCenter.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/HelperProtocol.h"
#include "platform/system/LidSwitchBlocker.h"
#include "platform/system/PowerSource.h"
#include "platform/system/WakeMonitor.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeDistributedNotifications.h"
#include "tests/support/FakeStatusMenuControl.h"
#include "tests/support/FakeUserNotificationCenter.h"
#include "tests/support/FakeWakeMonitor.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace zv::test {

// The helper as the switches see it: records each call and answers with the
// chosen exit status on a later turn of the main queue, as a reply would come.
class FakeHelper final : public HelperProtocol {
public:
    explicit FakeHelper(Scheduler& scheduler) : scheduler_(scheduler) {}
    void getVersionWithCompletion(VersionReply completion) override { completion(QStringLiteral("1.0")); }
    void disableSleepWhenClosingLidWithCompletion(StatusReply c) override { reply("disableSleep", std::move(c)); }
    void enableSleepWhenClosingLidWithCompletion(StatusReply c) override { reply("enableSleep", std::move(c)); }
    void disableLowPowerModeWithCompletion(StatusReply c) override { reply("disableLowPowerMode", std::move(c)); }
    void enableLowPowerModeWithCompletion(StatusReply c) override { reply("enableLowPowerMode", std::move(c)); }

    QStringList calls;
    int status = 0;

private:
    void reply(const char* name, StatusReply completion) {
        calls << QString::fromLatin1(name);
        const int answer = status;
        scheduler_.post([completion, answer] { completion(answer); });
    }
    Scheduler& scheduler_;
};

class FakeHelperSource final : public RemoteHelperSource {
public:
    explicit FakeHelperSource(Scheduler& scheduler)
        : scheduler_(scheduler), helper(std::make_shared<FakeHelper>(scheduler)) {}
    std::shared_ptr<HelperProtocol> remoteHelper() override {
        if (connected)
            return helper;
        return nullptr;
    }
    void checkHelperInstalled(std::function<void(bool)> completion) override {
        ++checks;
        scheduler_.post([completion] { completion(true); });
    }
    Scheduler& scheduler_;
    std::shared_ptr<FakeHelper> helper;
    bool connected = true;
    int checks = 0;
};

class FakeInstallGate final : public HelperInstallGate {
public:
    bool helperIsInstalled() const override { return installed; }
    void installAfterPanelCloses() override { ++installRequests; }
    bool installed = true;
    int installRequests = 0;
};

class FakePowerSource final : public PowerSource {
public:
    explicit FakePowerSource(Scheduler& scheduler) : scheduler_(scheduler) {}
    void timeRemainingEstimate(std::function<void(double)> completion) override {
        const double answer = seconds;
        scheduler_.post([completion, answer] { completion(answer); });
    }
    double seconds = kUnlimited;

private:
    Scheduler& scheduler_;
};

// logind's lid switch as the keep-awake switch sees it: one block for all the
// shares, asked for when the first share is taken and answered on a later
// turn of the main queue, granted or refused with the chosen reason, and given
// back when the last share goes. `blocks` counts the blocks logind holds.
class FakeLidSwitchBlocker final : public LidSwitchBlocker {
public:
    explicit FakeLidSwitchBlocker(Scheduler& scheduler) : scheduler_(scheduler) {}

    int requests = 0;
    int releases = 0;
    int blocks = 0;
    QString refusal; // empty: the block is granted

protected:
    void requestBlock() override {
        ++requests;
        const QString why = refusal;
        const int request = requests;
        scheduler_.post([this, why, request] {
            if (request != requests || released_ == request)
                return;
            if (why.isEmpty())
                ++blocks;
            answer(why.isEmpty(), why);
        });
    }
    void releaseBlock() override {
        ++releases;
        released_ = requests;
        if (isHeld())
            --blocks;
    }
    void post(std::function<void()> work) override { scheduler_.post(std::move(work)); }

private:
    Scheduler& scheduler_;
    int released_ = 0;
};

// A test environment with every facility the power switches use replaced by a fake.
struct PowerSwitchFixture : ::testing::Test {
    TestEnvironment t;
    FakeHelperSource helperSource{t.scheduler()};
    FakeInstallGate gate;
    FakePermissions permissions;
    FakeStatusMenuControl menu;
    FakeUserNotificationCenter notificationCenter{t.scheduler().clock()};
    FakePowerSource powerSource{t.scheduler()};
    FakeWakeMonitor wake;
    FakeDistributedNotifications distributed;
    FakeLidSwitchBlocker lidSwitch{t.scheduler()};

    PowerSwitchFixture() {
        registerPanelResources();
        Environment& env = t.env();
        env.provide<RemoteHelperSource>(&helperSource);
        env.provide<HelperInstallGate>(&gate);
        env.provide<AccessPermissions>(&permissions);
        env.provide<StatusMenuControl>(&menu);
        env.provide<UserNotificationCenter>(&notificationCenter);
        env.provide<PowerSource>(&powerSource);
        env.provide<WakeMonitor>(&wake);
        env.provide<DistributedNotificationCenter>(&distributed);
        env.provide<LidSwitchBlocker>(&lidSwitch);
    }

    FakeHelper& helper() { return *helperSource.helper; }
    void advance(std::chrono::milliseconds d) { t.advance(d); }
    QDateTime now() { return t.scheduler().clock().now(); }
    UserDefaults& defaults() { return t.defaults(); }
    QString toolPath(const char* systemPath) { return *t.tools().resolve(QString::fromLatin1(systemPath)); }
    void setPmsetOutput(const QByteArray& output) {
        ProcessResult result;
        result.started = true;
        result.exitStatus = 0;
        result.standardOutput = output;
        t.processes().setResult(toolPath("/usr/bin/pmset"), result);
    }
    // Seconds since 1 January 2001 UTC, as the turn-off dates are stored.
    static double stored(const QDateTime& date) {
        return static_cast<double>(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).msecsTo(date)) / 1000.0;
    }
};

} // namespace zv::test
