// The RandR display-mode source against Xvfb. Xvfb offers only its screen
// size, so the test adds two smaller modes over a connection of its own,
// which it keeps open (the server drops a client's modes when it leaves).

#include "platform/devices/linux/RandrDisplayModeSource.h"
#include "tests/support/RandrTestScreen.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/randr.h>

using namespace zv;

namespace {

class RandrSource : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
            GTEST_SKIP() << "Xvfb is not installed";
        if (QStandardPaths::findExecutable("xrandr").isEmpty())
            GTEST_SKIP() << "xrandr is not installed";
        ASSERT_TRUE(randr.isValid());
        ASSERT_TRUE(randr.addMode(1024, 640));
        ASSERT_TRUE(randr.addMode(800, 600));
    }

    // The current mode as xrandr reports it ("1280x800", ...).
    QString xrandrCurrent() {
        QProcess xrandr;
        xrandr.start(QStringLiteral("xrandr"), {});
        if (!xrandr.waitForFinished(10000))
            return {};
        const QRegularExpression current(QStringLiteral("^\\s+(\\d+x\\d+)\\s+\\S*\\*"),
                                         QRegularExpression::MultilineOption);
        const auto match = current.match(QString::fromLatin1(xrandr.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1) : QString();
    }

    test::RandrTestScreen randr;
    test::TestEnvironment t;
};

std::optional<std::uint32_t> numberOf(const DisplayDescription& display, std::uint32_t w, std::uint32_t h) {
    for (const DisplayModeDescription& mode : display.modes)
        if (mode.width == w && mode.height == h)
            return mode.modeNumber;
    return std::nullopt;
}

} // namespace

TEST_F(RandrSource, ListsTheModesAppliesASmallerOneAndRestores) {
    auto source = RandrDisplayModeSource::create(t.scheduler());
    ASSERT_TRUE(source);
    int changes = 0;
    Cancellable observation = source->observeScreenParametersChanged([&] { ++changes; });

    auto displays = source->displays();
    ASSERT_EQ(displays.size(), 1);
    const DisplayDescription& screen = displays[0];
    ASSERT_TRUE(screen.displayID);
    EXPECT_EQ(*screen.displayID, RandrDisplayModeSource::displayIdentifier("screen", {}));
    EXPECT_EQ(screen.localizedName, QStringLiteral("screen"));
    const auto large = numberOf(screen, 1280, 800);
    const auto small = numberOf(screen, 1024, 640);
    ASSERT_TRUE(large && small && numberOf(screen, 800, 600));
    EXPECT_EQ(screen.currentModeNumber, large);
    for (const DisplayModeDescription& mode : screen.modes)
        EXPECT_EQ(mode.density, 1.0);

    ASSERT_TRUE(source->applyMode(*screen.displayID, *small));
    EXPECT_EQ(xrandrCurrent(), QStringLiteral("1024x640"));
    EXPECT_EQ(source->displays()[0].currentModeNumber, small);
    // The server's notices arrive as one coalesced change.
    QDeadlineTimer deadline(10000);
    while (changes == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        t.advance(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(changes, 1);

    ASSERT_TRUE(source->applyMode(*screen.displayID, *large));
    EXPECT_EQ(xrandrCurrent(), QStringLiteral("1280x800"));
    EXPECT_FALSE(source->applyMode(*screen.displayID, 999)) << "no such mode";
    EXPECT_FALSE(source->applyMode(*screen.displayID + 1, *large)) << "no such display";
}

// Two modes of one size at different rates stay two modes.
TEST_F(RandrSource, ModesOfOneSizeCarryTheirRefreshRates) {
    ASSERT_TRUE(randr.addMode(1024, 640, 50, "1024x640_50"));
    auto source = RandrDisplayModeSource::create(t.scheduler());
    ASSERT_TRUE(source);
    QList<double> rates;
    for (const DisplayModeDescription& mode : source->displays().value(0).modes)
        if (mode.width == 1024 && mode.height == 640)
            rates << std::round(mode.refreshRate);
    std::sort(rates.begin(), rates.end());
    EXPECT_EQ(rates, (QList<double>{50, 60}));
}

TEST(RandrModes, RatesComeFromTheTimingAndSidewaysScreensListRotatedSizes) {
    RandrDisplayModeSource::ModeTiming timing{1920, 1080, 148500000, 2200, 1125, false, false};
    EXPECT_EQ(RandrDisplayModeSource::describeMode(3, timing, false),
              (DisplayModeDescription{3, 1920, 1080, 1.0, 60.0}));
    EXPECT_EQ(RandrDisplayModeSource::describeMode(3, timing, true),
              (DisplayModeDescription{3, 1080, 1920, 1.0, 60.0}));
    timing.interlaced = true;
    EXPECT_EQ(RandrDisplayModeSource::describeMode(3, timing, false).refreshRate, 120.0);
    timing.interlaced = false;
    timing.doubleScan = true;
    EXPECT_EQ(RandrDisplayModeSource::describeMode(3, timing, false).refreshRate, 30.0);
    timing.hTotal = 0;
    EXPECT_EQ(RandrDisplayModeSource::describeMode(3, timing, false).refreshRate, 0.0) << "no timing, no rate";
}

TEST(RandrIdentity, IdsFollowConnectorAndMonitorAndNamesComeFromTheEdid) {
    QByteArray edid(128, '\0');
    const char name[] = "DELL U2415\n  ";
    edid[54 + 3] = static_cast<char>(0xFC);
    std::memcpy(edid.data() + 54 + 5, name, 13);
    QByteArray otherSerial = edid;
    otherSerial[12] = 1;
    const auto id = RandrDisplayModeSource::displayIdentifier("DP-1", edid);
    EXPECT_EQ(id, RandrDisplayModeSource::displayIdentifier("DP-1", edid)) << "stable";
    EXPECT_NE(id, RandrDisplayModeSource::displayIdentifier("DP-2", edid));
    EXPECT_NE(id, RandrDisplayModeSource::displayIdentifier("DP-1", otherSerial));
    EXPECT_EQ(RandrDisplayModeSource::monitorName(edid), QStringLiteral("DELL U2415"));
    EXPECT_EQ(RandrDisplayModeSource::monitorName(QByteArray(60, '\0')), QString());
    test::TestEnvironment t;
    EXPECT_FALSE(RandrDisplayModeSource::create(t.scheduler(), ":239")) << "no X server there";
}
