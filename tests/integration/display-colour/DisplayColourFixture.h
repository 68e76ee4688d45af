#pragma once

#include "Zel_Varnis/core/helper/XPCManager.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/ipc/SocketPump.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zv::test {

// The real display-colour service, started on first use over a temporary
// simulated system.
struct DisplayColourFixture : ::testing::Test {
    QTemporaryDir root;
    TestEnvironment t;
    std::unique_ptr<XPCManager> manager;
    std::optional<QByteArray> desktopSession;

    DisplayColourFixture() {
        qputenv("ZELVARNIS_SYSTEM_ROOT", root.path().toUtf8());
        // Outside a desktop session the service keeps to the simulated state,
        // whatever desktop runs the tests.
        if (qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP"))
            desktopSession = qgetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("XDG_CURRENT_DESKTOP");
        registerPanelResources();
        manager = std::make_unique<XPCManager>(t.env());
    }
    ~DisplayColourFixture() override {
        manager.reset();
        qunsetenv("ZELVARNIS_SYSTEM_ROOT");
        if (desktopSession)
            qputenv("XDG_CURRENT_DESKTOP", *desktopSession);
    }

    XPCManager::ProxyProvider service() {
        return [this](XPCManager::Start start) { return manager->proxy(start); };
    }
    static XPCManager::ProxyProvider noService() {
        return [](XPCManager::Start) { return std::shared_ptr<ZelVarnisXPCProtocol>(); };
    }
    // Asks the service one question and waits for the answer.
    std::optional<bool> ask(void (ZelVarnisXPCProtocol::*question)(ZelVarnisXPCProtocol::BoolReply)) {
        std::optional<bool> answer;
        auto proxy = manager->proxy();
        if (!proxy)
            return std::nullopt;
        ((*proxy).*question)([&](bool value) { answer = value; });
        pumpUntil(
            t.scheduler(), [&] { return answer.has_value(); }, 30'000);
        return answer;
    }
    // Waits until the switch has asked for a redraw n times.
    bool waitForUpdates(const int& updates, int n) {
        return pumpUntil(
            t.scheduler(), [&] { return updates >= n; }, 30'000);
    }
    // A fresh switch over the running service that has read the system once;
    // its redraw requests are counted in `updates`.
    template <typename Item> std::unique_ptr<Item> readSwitch() {
        EXPECT_TRUE(manager->proxy()) << "the row asks a service that runs";
        auto item = std::make_unique<Item>(service());
        const StateValue lastKnown = item->state();
        updates = 0;
        subscription = item->needsStateUpdateSubject->subscribe([this](bool) { ++updates; });
        EXPECT_EQ(item->currentState(), lastKnown) << "the last known state comes at once";
        EXPECT_TRUE(waitForUpdates(updates, 1));
        return item;
    }
    // The service is let go, as after its idle time; the next call starts it again.
    void stopService() {
        manager = std::make_unique<XPCManager>(t.env());
        ASSERT_FALSE(manager->isRunning());
    }
    int updates = 0;
    Cancellable subscription;
};

} // namespace zv::test
