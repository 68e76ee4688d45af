#include "Zel_Varnis/switches/system/PmsetOutput.h"
#include "platform/foundation/PropertyList.h"
#include "platform/system/SimulatedSystem.h"
#include "tests/integration/power/FakePowerProfiles.h"
#include "tests/support/PrivateBus.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zv;

namespace {

// The simulated pmset beside a power-profiles daemon on a private system bus.
class PmsetWithProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << bus.error().toStdString();
    }
    // Runs pmset while this process keeps serving the bus.
    int pmset(const QStringList& arguments, const QString& model = QStringLiteral("MacBookAir10,1")) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The machine-wide folder holds the power settings and the machine's description.
        EXPECT_TRUE(plist::writeFile(dir.filePath(QString::fromLatin1(SimulatedSystem::kMachineFileName)),
                                     QVariantMap{{QStringLiteral("MachineModel"), model}}));
        environment.insert(QStringLiteral("ZELVARNIS_SYSTEM_ROOT"), dir.path());
        environment.insert(QStringLiteral("ZELVARNIS_SYSTEM_DIR"), dir.path());
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ZV_BUNDLE_DIR "/libexec/sim/pmset"), arguments);
        EXPECT_TRUE(test::PrivateBus::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30'000));
        output = process.readAllStandardOutput();
        error = process.readAllStandardError();
        return process.exitCode();
    }
    bool shownOn(const QString& model = QStringLiteral("MacBookAir10,1")) {
        EXPECT_EQ(pmset({"-g"}, model), 0);
        return PmsetOutput::isLowPowerModeOn(output, PmsetOutput::lowPowerModeKey(model));
    }

    QTemporaryDir dir;
    test::PrivateBus bus; // stands for the system bus
    test::FakePowerProfiles profiles;
    QByteArray output, error;
};

TEST_F(PmsetWithProfiles, LowPowerModeIsThePowerSaverProfileAndEndsInTheOneBefore) {
    ASSERT_TRUE(profiles.serve(bus.connection()));
    ASSERT_EQ(pmset({"-a", "lowpowermode", "1"}), 0) << error.toStdString();
    EXPECT_EQ(profiles.active, "power-saver");
    EXPECT_TRUE(shownOn());

    profiles.active = "balanced"; // chosen in the desktop's own settings
    EXPECT_FALSE(shownOn()) << "-g reports the profile, not the stored value";
    profiles.active = "power-saver";
    EXPECT_TRUE(shownOn());

    ASSERT_EQ(pmset({"-a", "lowpowermode", "0"}), 0) << error.toStdString();
    EXPECT_EQ(profiles.active, "performance");
    EXPECT_FALSE(shownOn());
}

TEST_F(PmsetWithProfiles, AProfileChosenElsewhereWhileOnStays) {
    ASSERT_TRUE(profiles.serve(bus.connection()));
    ASSERT_EQ(pmset({"-a", "lowpowermode", "1"}), 0);
    profiles.active = "balanced";
    ASSERT_EQ(pmset({"-a", "lowpowermode", "0"}), 0);
    EXPECT_EQ(profiles.active, "balanced");
    // The next turn-on remembers afresh.
    ASSERT_EQ(pmset({"-a", "lowpowermode", "1"}), 0);
    ASSERT_EQ(pmset({"-a", "lowpowermode", "0"}), 0);
    EXPECT_EQ(profiles.active, "balanced");
}

TEST_F(PmsetWithProfiles, PowermodeTwoIsThePerformanceProfile) {
    const QString model = QStringLiteral("MacBookPro18,2");
    profiles.active = "balanced";
    ASSERT_TRUE(profiles.serve(bus.connection()));
    ASSERT_EQ(pmset({"-a", "powermode", "2"}, model), 0);
    EXPECT_EQ(profiles.active, "performance");
    ASSERT_EQ(pmset({"-g"}, model), 0);
    EXPECT_TRUE(output.contains("powermode            2")) << output.toStdString();
    ASSERT_EQ(pmset({"-a", "powermode", "1"}, model), 0);
    EXPECT_EQ(profiles.active, "power-saver");
    EXPECT_TRUE(shownOn(model));
    ASSERT_EQ(pmset({"-a", "powermode", "0"}, model), 0);
    EXPECT_EQ(profiles.active, "balanced");
}

TEST_F(PmsetWithProfiles, WithoutTheDaemonTheStoredSettingIsAllThereIs) {
    ASSERT_EQ(pmset({"-a", "lowpowermode", "1"}), 0) << error.toStdString();
    EXPECT_TRUE(shownOn());
    EXPECT_EQ(profiles.changes, 0);
    ASSERT_EQ(pmset({"-a", "sleep", "5"}), 0);
    EXPECT_TRUE(shownOn());
}

} // namespace
