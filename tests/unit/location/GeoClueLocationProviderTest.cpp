// The GeoClue2 provider against a fake GeoClue2 service on a private bus: the
// real calls, scripted replies and errors, and the fallback where no GeoClue2 runs.

#include "platform/devices/linux/GeoClueLocationProvider.h"
#include "platform/devices/SimulatedLocationProvider.h"
#include "platform/foundation/VirtualScheduler.h"
#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <gtest/gtest.h>

using namespace zv;

namespace {

const QString kClientPath = "/org/freedesktop/GeoClue2/Client/1";
const QString kLocationPath = "/org/freedesktop/GeoClue2/Location/1";

class FakeManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Manager")
public:
    int getClientCalls = 0;
    QString errorName; // answer GetClient with this error when set
public slots:
    QDBusObjectPath GetClient() {
        ++getClientCalls;
        if (!errorName.isEmpty())
            sendErrorReply(errorName, QStringLiteral("refused by the test"));
        return QDBusObjectPath(kClientPath);
    }
};

class FakeClient : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Client")
    Q_PROPERTY(QString DesktopId READ desktopId WRITE setDesktopId)
    Q_PROPERTY(uint RequestedAccuracyLevel READ accuracy WRITE setAccuracy)
public:
    QString id;
    uint level = 0;
    QStringList calls;
    QString desktopId() const { return id; }
    void setDesktopId(const QString& value) {
        id = value;
        calls << "DesktopId";
    }
    uint accuracy() const { return level; }
    void setAccuracy(uint value) {
        level = value;
        calls << "RequestedAccuracyLevel";
    }
public slots:
    void Start() { calls << "Start"; }
    void Stop() { calls << "Stop"; }
};

class FakeLocation : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Location")
    Q_PROPERTY(double Latitude MEMBER latitude)
    Q_PROPERTY(double Longitude MEMBER longitude)
public:
    double latitude = 52.52;
    double longitude = 13.405;
};

struct GeoClue : ::testing::Test {
    test::PrivateBus bus;
    QDBusConnection service{QString()};
    QDBusConnection client{QString()};
    FakeManager manager;
    FakeClient geoClient;
    FakeLocation location;
    VirtualScheduler scheduler;
    SimulatedLocationProvider fallback{scheduler, "48.14,11.58"};
    QList<Location> fixes;
    QStringList errors;

    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        service = bus.connect("zv-fake-geoclue");
        client = bus.connect("zv-geoclue-client");
    }
    void serve() {
        const auto all = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
        ASSERT_TRUE(service.registerObject("/org/freedesktop/GeoClue2/Manager", &manager, all));
        ASSERT_TRUE(service.registerObject(kClientPath, &geoClient, all));
        ASSERT_TRUE(service.registerObject(kLocationPath, &location, all));
        ASSERT_TRUE(service.registerService(GeoClueLocationProvider::kService));
    }
    void listen(LocationProvider& provider) {
        provider.setCallbacks(
            {[this](const QList<Location>& l) { fixes << l; }, [this](const QString& e) { errors << e; }});
    }
    static void emitUpdate(QDBusConnection& from) {
        auto signal = QDBusMessage::createSignal(kClientPath, "org.freedesktop.GeoClue2.Client", "LocationUpdated");
        signal << QVariant::fromValue(QDBusObjectPath("/")) << QVariant::fromValue(QDBusObjectPath(kLocationPath));
        ASSERT_TRUE(from.send(signal));
    }
};

TEST_F(GeoClue, StartsACityClientAndReportsEachUpdate) {
    serve();
    GeoClueLocationProvider provider(client, "studio.mornvale.ZelVarnis", &fallback);
    listen(provider);
    provider.startUpdatingLocation();
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return geoClient.calls.contains("Start"); }));
    EXPECT_EQ(geoClient.calls, (QStringList{"DesktopId", "RequestedAccuracyLevel", "Start"}));
    EXPECT_EQ(geoClient.id, "studio.mornvale.ZelVarnis");
    EXPECT_EQ(geoClient.level, 4u);

    emitUpdate(service);
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return !fixes.isEmpty(); }));
    EXPECT_EQ(fixes.first(), (Location{52.52, 13.405}));

    // A place off the globe is a failure, not a location.
    location.latitude = 200;
    emitUpdate(service);
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(fixes.size(), 1);

    // Another peer cannot inject a location.
    location.latitude = 10;
    QDBusConnection stranger = bus.connect("zv-stranger");
    emitUpdate(stranger);
    emitUpdate(service); // arrives after the stranger's
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return fixes.size() == 2; }));
    test::PrivateBus::waitUntil([] { return false; }, 200);
    EXPECT_EQ(fixes.size(), 2);

    provider.stopUpdatingLocation();
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return geoClient.calls.contains("Stop"); }));
    emitUpdate(service);
    test::PrivateBus::waitUntil([] { return false; }, 200);
    EXPECT_EQ(fixes.size(), 2);
    EXPECT_EQ(manager.getClientCalls, 1);
}

TEST_F(GeoClue, ARefusedClientIsReportedAndTheNextStartTriesAgain) {
    serve();
    manager.errorName = "org.freedesktop.DBus.Error.AccessDenied";
    GeoClueLocationProvider provider(client, "studio.mornvale.ZelVarnis", &fallback);
    listen(provider);
    provider.startUpdatingLocation();
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.first(), "refused by the test");
    manager.errorName.clear();
    provider.startUpdatingLocation();
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return geoClient.calls.contains("Start"); }));
    EXPECT_EQ(manager.getClientCalls, 2);
    scheduler.runPending();
    EXPECT_TRUE(fixes.isEmpty()); // the fallback was never asked
}

TEST_F(GeoClue, WithoutGeoClueTheFallbackAnswers) {
    GeoClueLocationProvider provider(client, "studio.mornvale.ZelVarnis", &fallback);
    listen(provider);
    provider.startUpdatingLocation();
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] {
        scheduler.runPending();
        return !fixes.isEmpty() || !errors.isEmpty();
    }));
    ASSERT_EQ(fixes.size(), 1);
    EXPECT_EQ(fixes.first(), (Location{48.14, 11.58}));

    // Nor without a system bus at all.
    GeoClueLocationProvider busless(QDBusConnection("zv-no-such-bus"), "studio.mornvale.ZelVarnis", &fallback);
    listen(busless);
    busless.startUpdatingLocation();
    scheduler.runPending();
    EXPECT_EQ(fixes.size(), 2);
    EXPECT_TRUE(errors.isEmpty());
}

TEST(SimulatedLocation, FollowsItsScriptOneAnswerPerStart) {
    VirtualScheduler scheduler;
    SimulatedLocationProvider provider(scheduler, "error; 52.5,13.4 ;1000,1");
    QStringList answers;
    provider.setCallbacks({[&](const QList<Location>& l) { answers << l.first().description(); },
                           [&](const QString&) { answers << "error"; }});
    for (int i = 0; i < 4; ++i) {
        provider.startUpdatingLocation();
        scheduler.runPending();
    }
    EXPECT_EQ(answers, (QStringList{"error", "<+52.500000,+13.400000>", "error", "error"}));
    provider.startUpdatingLocation();
    provider.stopUpdatingLocation();
    scheduler.runPending();
    EXPECT_EQ(answers.size(), 4);

    SimulatedLocationProvider none(scheduler, QString());
    QString failure;
    none.setCallbacks({{}, [&](const QString& e) { failure = e; }});
    none.startUpdatingLocation();
    scheduler.runPending();
    EXPECT_FALSE(failure.isEmpty());
}

} // namespace

#include "GeoClueLocationProviderTest.moc"
