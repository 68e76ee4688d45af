/*
 * Exercises ZelVarnisXPC built with only a state directory, against the property-list state file
 * the tests write and read directly. Getters answer from the BlueLightEnabled, BlueLightMode and
 * True Tone entries, setters store them, and each reply is expected exactly once, before the call
 * returns.
 */
#include "xpc-service/ZelVarnisXPC.h"
#include "platform/foundation/PropertyList.h"
#include "xpc-service/DisplayColourState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;

namespace {

class ZelVarnisXPCTest : public ::testing::Test {
protected:
    // Writes the whole state file, replacing what the previous case stored.
    void store(const QVariantMap& values) {
        ASSERT_TRUE(plist::writeFile(dir.filePath(QLatin1String(DisplayColourState::kFileName)), values));
    }
    // A missing or unreadable file reads as an empty map.
    QVariantMap stored() const {
        return plist::readFile(dir.filePath(QLatin1String(DisplayColourState::kFileName))).value_or(QVariant()).toMap();
    }
    // Replies are counted, so a getter that answers twice, or only later, fails here.
    static bool ask(const std::function<void(ZelVarnisXPCProtocol::BoolReply)>& question) {
        int replies = 0;
        bool answer = false;
        question([&](bool value) {
            ++replies;
            answer = value;
        });
        EXPECT_EQ(replies, 1) << "each reply runs exactly once, before the method returns";
        return answer;
    }
    QTemporaryDir dir;
};

// Mode 1 means sunset to sunrise and 2 does not; "yes" and "1" are strings of the wrong type and
// read as false, as does an empty state.
TEST_F(ZelVarnisXPCTest, NightShiftAnswersReadTheEnabledByteAndTheMode) {
    struct Case {
        QVariantMap state;
        bool enabled;
        bool sunsetToSunrise;
    };
    const Case cases[] = {
        {{{"BlueLightEnabled", true}, {"BlueLightMode", qint64(1)}}, true, true},
        {{{"BlueLightEnabled", true}, {"BlueLightMode", qint64(2)}}, true, false},
        {{{"BlueLightEnabled", false}, {"BlueLightMode", qint64(1)}}, false, true},
        {{{"BlueLightEnabled", false}, {"BlueLightMode", qint64(0)}}, false, false},
        {{{"BlueLightEnabled", "yes"}, {"BlueLightMode", "1"}}, false, false},
        {{}, false, false},
    };
    for (const auto& c : cases) {
        store(c.state);
        // A fresh service for each case, so no answer carries over.
        ZelVarnisXPC service(dir.path());
        EXPECT_EQ(ask([&](auto reply) { service.getNightShiftEnabledWithReply(reply); }), c.enabled);
        EXPECT_EQ(ask([&](auto reply) { service.getAutoScheduleEnabledWithReply(reply); }), c.sunsetToSunrise);
    }
}

TEST_F(ZelVarnisXPCTest, AMachineThatCannotReportAnswersNo) {
    // A directory that does not exist: every getter answers false.
    ZelVarnisXPC service(dir.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(ask([&](auto reply) { service.getNightShiftEnabledWithReply(reply); }));
    EXPECT_FALSE(ask([&](auto reply) { service.getAutoScheduleEnabledWithReply(reply); }));
    EXPECT_FALSE(ask([&](auto reply) { service.getTrueToneEnabledWithReply(reply); }));
}

TEST_F(ZelVarnisXPCTest, SettersStoreTheState) {
    store({{"TrueToneAvailable", true}}); // a simulated display that has it
    ZelVarnisXPC service(dir.path());
    service.setNightShiftEnabled(true);
    service.setAutoScheduleEnabled(true);
    service.setTrueToneEnabled(true);
    // Auto schedule on stores mode 1; off below stores 0 while enabled stays true.
    EXPECT_EQ(stored().value("BlueLightMode").toLongLong(), 1);
    service.setAutoScheduleEnabled(false);
    EXPECT_EQ(stored().value("BlueLightMode"), QVariant(qint64(0)));
    EXPECT_EQ(stored().value("BlueLightEnabled"), QVariant(true));
    EXPECT_TRUE(ask([&](auto reply) { service.getTrueToneEnabledWithReply(reply); }));
    service.setTrueToneEnabled(false);
    EXPECT_FALSE(ask([&](auto reply) { service.getTrueToneEnabledWithReply(reply); }));
}

TEST_F(ZelVarnisXPCTest, TrueToneAvailabilityIsAskedAfreshEachTime) {
    // One service across changes of display: any answer kept from an earlier
    // question is wrong at one of the steps.
    ZelVarnisXPC service(dir.path());
    const std::pair<QVariantMap, bool> steps[] = {
        {{}, false}, // Linux displays have no True Tone
        {{{"TrueToneAvailable", true}}, true},
        {{{"TrueToneAvailable", false}}, false},
        {{{"TrueToneAvailable", true}}, true},
        {{{"TrueToneAvailable", "yes"}}, false}, // a mistyped value counts as unknown
    };
    for (const auto& [state, available] : steps) {
        store(state);
        // The same service answers each step from the file just stored.
        EXPECT_EQ(ask([&](auto reply) { service.getTrueToneAvaiableWithReply(reply); }), available);
    }
}

TEST_F(ZelVarnisXPCTest, TrueToneCannotBeTurnedOnWhereTheDisplayHasNone) {
    // Both an empty state and an explicit false refuse the set: nothing is stored and the getter
    // reads false.
    for (const QVariantMap& state : {QVariantMap{}, QVariantMap{{"TrueToneAvailable", false}}}) {
        store(state);
        ZelVarnisXPC service(dir.path());
        service.setTrueToneEnabled(true);
        EXPECT_FALSE(ask([&](auto reply) { service.getTrueToneEnabledWithReply(reply); })) << state.size();
        EXPECT_FALSE(stored().contains("TrueToneEnabled")) << state.size();
    }
}

} // namespace
