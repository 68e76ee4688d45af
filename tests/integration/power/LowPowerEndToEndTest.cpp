#include "Zel_Varnis/core/HelperInstallGate.h"
#include "Zel_Varnis/core/helper/PrivilegedHelperManager.h"
#include "Zel_Varnis/switches/system/LowPowerModeSwitch.h"
#include "Zel_Varnis/switches/system/RemoteHelperSource.h"
#include "platform/devices/linux/DBusOutsideChanges.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/Administrators.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/ToolMap.h"
#include "tests/integration/power/FakePowerProfiles.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"

#include "platform/system/SimulatedSystem.h"
#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace zv;

namespace {

// The helper of this test is the one installed.
class InstalledHelperGate final : public HelperInstallGate {
public:
    bool helperIsInstalled() const override { return true; }
    void installAfterPanelCloses() override { ADD_FAILURE() << "the installed helper was asked for again"; }
};

// The switch as the application runs it: the real helper on its test socket,
// the simulated pmset, with and without a power-profiles daemon, on a model
// whose key is "lowpowermode" (as when the model cannot be read) and on one
// whose key is "powermode": the switch, the helper and pmset must all read
// the same model for the second to work.
class LowPowerEndToEnd : public ::testing::TestWithParam<std::tuple<bool, const char*>> {
protected:
    bool withDaemon() const { return std::get<0>(GetParam()); }
    QString model() const { return QString::fromLatin1(std::get<1>(GetParam())); }
    void SetUp() override {
        if (!Administrators::contains(::getuid()))
            GTEST_SKIP() << "the power commands need an administrator";
        if (!bus.isRunning())
            GTEST_SKIP() << bus.error().toStdString();
        if (withDaemon()) {
            ASSERT_TRUE(profiles.serve(bus.connection()));
        }
        const QString state = t.tempPath("system");
        QDir().mkpath(state);
        // The helper, its pmset and the switch's own pmset read all see one system.
        ASSERT_TRUE(plist::writeFile(QDir(state).filePath(QString::fromLatin1(SimulatedSystem::kMachineFileName)),
                                     QVariantMap{{QStringLiteral("MachineModel"), model()}}));
        for (const auto& [name, value] : {std::pair{"ZELVARNIS_SYSTEM_ROOT", state},
                                          {"ZELVARNIS_SYSTEM_DIR", state},
                                          {"DBUS_SYSTEM_BUS_ADDRESS", bus.address()},
                                          {"ZELVARNIS_HELPER_SOCKET", socket()}}) {
            saved_.emplace_back(name, qgetenv(name));
            qputenv(name, value.toUtf8());
        }
        helper.start(QStringLiteral(ZV_HELPER_PATH), {QStringLiteral("--listen"), socket()});
        ASSERT_TRUE(helper.waitForStarted(30'000));
        ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return QFile::exists(socket()); }, 30'000));
        t.env().processes = &runner;
        t.env().provide<HelperInstallGate>(&gate);
        t.env().provide<RemoteHelperSource>(&RemoteHelperSource::sharedManager());
        t.tools().setOverride(QStringLiteral("/usr/bin/pmset"), QStringLiteral(ZV_BUNDLE_DIR "/libexec/sim/pmset"));
        t.system().setMachineModel(model());
    }
    void TearDown() override {
        PrivilegedHelperManager::resetShared();
        if (helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished(30'000);
        }
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    QString socket() { return t.tempPath("helper.sock"); }
    // What the helper and the switch's side said, for a failure's message.
    std::string said() {
        QString text = QString::fromUtf8(helper.readAllStandardError());
        for (const LogRecord& record : log.records())
            text += QStringLiteral("\n%1: %2").arg(record.category, record.message);
        return text.toStdString();
    }
    // Replies and process ends come through the virtual main queue.
    bool settle(const std::function<bool()>& condition) {
        return test::PrivateBus::waitUntil(
            [&] {
                t.scheduler().runPending();
                return condition();
            },
            30'000);
    }

    test::TestEnvironment t;
    QtProcessRunner runner;
    InstalledHelperGate gate;
    test::PrivateBus bus; // stands for the system bus
    test::FakePowerProfiles profiles;
    QProcess helper;
    LogCapture log;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_P(LowPowerEndToEnd, TheSwitchTurnsLowPowerModeOnAndOffThroughTheHelper) {
    LowPowerModeSwitch item;
    item.operate(StateValue::on, nullptr);
    ASSERT_TRUE(settle([&] { return item.state() == StateValue::on; })) << said();
    if (withDaemon()) {
        EXPECT_EQ(profiles.active, "power-saver");
    }

    item.operate(StateValue::off, nullptr);
    ASSERT_TRUE(settle([&] { return item.state() == StateValue::off; })) << said();
    if (withDaemon()) {
        EXPECT_EQ(profiles.active, "performance");
    }
}

// Only a running daemon has a profile that can change outside.
class LowPowerWithDaemon : public LowPowerEndToEnd {};

// A profile chosen elsewhere (the desktop's power menu) reaches the switch
// from the daemon's own signal, with no read asked for.
TEST_P(LowPowerWithDaemon, AProfileChangedOutsideReachesTheSwitch) {
    DBusOutsideChanges outside(bus.connection(), bus.connection(), *t.env().notifications);
    t.env().provide<OutsideChanges>(&outside);
    LowPowerModeSwitch item;
    ASSERT_EQ(item.state(), StateValue::off);
    for (const auto& [profile, state] : {std::pair{"power-saver", StateValue::on}, {"balanced", StateValue::off}}) {
        profiles.active = QString::fromLatin1(profile);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/net/hadess/PowerProfiles"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("net.hadess.PowerProfiles")
               << QVariantMap{{QStringLiteral("ActiveProfile"), profiles.active}} << QStringList();
        ASSERT_TRUE(bus.connection().send(signal));
        EXPECT_TRUE(settle([&, state = state] { return item.state() == state; })) << profile;
    }
    t.env().provide<OutsideChanges>(static_cast<OutsideChanges*>(nullptr));
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<bool, const char*>>& info) {
    return std::string(std::get<0>(info.param) ? "WithDaemon" : "WithoutDaemon") +
           (QString::fromLatin1(std::get<1>(info.param)).startsWith("MacBookPro18") ? "PowerMode" : "LowPowerMode");
}

constexpr const char* kModels[] = {"MacBookAir10,1", "MacBookPro18,2"};

INSTANTIATE_TEST_SUITE_P(PowerProfiles, LowPowerEndToEnd,
                         ::testing::Combine(::testing::Values(false, true), ::testing::ValuesIn(kModels)), caseName);
INSTANTIATE_TEST_SUITE_P(PowerProfiles, LowPowerWithDaemon,
                         ::testing::Combine(::testing::Values(true), ::testing::ValuesIn(kModels)), caseName);

} // namespace
