/*
 * Tests the D-Bus notification centre against a dbus-daemon started for each test. The fixture
 * reads the bus address from the daemon's first output line and exports FakeNotificationServer
 * under the centre's own service name and path on a connection named "server". The centre under
 * test gets its own "client" connection, so its Notify calls reach the fake, which records each
 * body and hints map and hands out ids from 42 upward. Signals sent from the server connection
 * play the notification server's ActionInvoked and NotificationClosed, and a signal from a third
 * connection checks that only the owner is heard. A last test runs a bus with nothing serving, to
 * check that add still reports an error.
 */
#include "platform/desktop/linux/DBusUserNotificationCenter.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

using namespace zv;

namespace {

// A notification server on a private bus: it numbers what it shows and
// records what it was sent.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Filled in call order by Notify, so index 0 belongs to the first add; the tests read them
    // only after the completion callbacks have run.
    QStringList bodies;
    QList<QVariantMap> hints;
    // Pre-incremented before it is returned, so the first new notification gets id 42, the id the
    // tests look up afterwards.
    uint next = 41;

public slots:
    // Exported as a D-Bus method through ExportAllSlots, following the freedesktop Notify
    // signature: app name, replaced id, icon, summary, body, actions, hints and timeout. Only the
    // body and the hints are kept.
    uint Notify(const QString&, uint replacesId, const QString&, const QString&, const QString& body,
                const QStringList&, const QVariantMap& hintsSent, int) {
        bodies << body;
        hints << hintsSent;
        // A non-zero replacesId keeps that id. Zero means a new notification: with next at 41, the
        // first one gets 42, the next 43.
        return replacesId ? replacesId : ++next;
    }
};

// Records every (identifier, action) pair and runs completion before returning, so each response
// is complete by the time it is counted.
class RecordingDelegate final : public UserNotificationCenterDelegate {
public:
    void didReceiveNotificationResponse(const QString& identifier, const QString& action,
                                        const std::function<void()>& completion) override {
        responses << qMakePair(identifier, action);
        completion();
    }
    QList<QPair<QString, QString>> responses;
};

class NotificationBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // --nofork keeps the daemon a child process that TearDown can kill. --print-address makes
        // the daemon write its address as its first line of output.
        bus_.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(bus_.waitForStarted(5000));
        // The address line has to have arrived before readLine is called, otherwise address_ would
        // be empty.
        ASSERT_TRUE(bus_.waitForReadyRead(5000));
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        // Held through a pointer so that TearDown can tell whether SetUp got as far as connecting;
        // the name "server" is what TearDown disconnects by.
        server_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("server")));
        ASSERT_TRUE(server_->isConnected());
        // Takes the same service name and object path the centre calls, so the centre's Notify
        // lands on the fake.
        ASSERT_TRUE(server_->registerService(QString::fromLatin1(DBusUserNotificationCenter::kService)));
        ASSERT_TRUE(server_->registerObject(QString::fromLatin1(DBusUserNotificationCenter::kPath), &notifications_,
                                            QDBusConnection::ExportAllSlots));
    }
    void TearDown() override {
        // server_ stays null when SetUp skipped or stopped before connecting, and then there is no
        // "server" connection to drop.
        if (server_)
            QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        bus_.kill();
        bus_.waitForFinished(2000);
    }
    // Every call connects under the same name "client", and Qt hands back the existing connection
    // when that name is already connected.
    QDBusConnection client() { return QDBusConnection::connectToBus(address_, QStringLiteral("client")); }
    // Sent from the server connection, so the signal's sender is the unique name that owns the
    // notification service, as a real server's would be.
    void emitSignal(const QString& name, const QVariantList& arguments) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(DBusUserNotificationCenter::kPath),
                                       QString::fromLatin1(DBusUserNotificationCenter::kInterface), name);
        signal.setArguments(arguments);
        server_->send(signal);
    }

    QProcess bus_;
    QString address_;
    std::unique_ptr<QDBusConnection> server_;
    FakeNotificationServer notifications_;
};

TEST_F(NotificationBusTest, ResponsesReachTheDelegateUnderTheRequestIdentifier) {
    DBusUserNotificationCenter center(client());
    RecordingDelegate delegate;
    center.setDelegate(&delegate);
    bool granted = false;
    // granted is checked straight after the call, so the test needs the answer to arrive before
    // requestAuthorization returns.
    center.requestAuthorization(UserNotificationCenter::alert, [&](bool g) { granted = g; });
    EXPECT_TRUE(granted);

    int added = 0;
    // The body carries markup; the test below expects it to reach the server with its angle
    // brackets escaped as entities.
    center.add({QStringLiteral("KeepAwakeSwitch"), QStringLiteral("Keep Awake"), QStringLiteral("<b>until</b> 18:00")},
               [&](const std::optional<QString>& error) {
                   EXPECT_FALSE(error);
                   ++added;
               });
    // add completes only after the Notify reply has come back over the bus, so the test waits for
    // its callback.
    ASSERT_TRUE(QTest::qWaitFor([&] { return added == 1; }, 5000));
    // 42 is the fake's first id; the centre must have kept it mapped to the request's identifier.
    EXPECT_EQ(center.identifierFor(42), "KeepAwakeSwitch");
    EXPECT_EQ(notifications_.bodies, QStringList{"&lt;b&gt;until&lt;/b&gt; 18:00"}); // shown as plain text

    // A signal from anyone but the notification server is not listened to.
    {
        // A third connection has its own unique name, which differs from the service owner's even
        // though the path, interface and arguments are the same.
        QDBusConnection stranger = QDBusConnection::connectToBus(address_, QStringLiteral("stranger"));
        QDBusMessage forged = QDBusMessage::createSignal(QString::fromLatin1(DBusUserNotificationCenter::kPath),
                                                         QString::fromLatin1(DBusUserNotificationCenter::kInterface),
                                                         QStringLiteral("ActionInvoked"));
        forged.setArguments({uint(42), QStringLiteral("forged")});
        stranger.send(forged);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    // Id 7 was never handed out, so no request identifier belongs to it.
    emitSignal(QStringLiteral("ActionInvoked"), {uint(7), QStringLiteral("default")}); // not ours
    emitSignal(QStringLiteral("ActionInvoked"), {uint(42), QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.responses.isEmpty(); }, 5000));
    // Signals from different connections may arrive in any order. This short wait gives the forged
    // signal and the id 7 signal time to arrive late before the count is checked.
    QTest::qWait(50);
    ASSERT_EQ(delegate.responses.size(), 1);
    EXPECT_EQ(delegate.responses[0], qMakePair(QStringLiteral("KeepAwakeSwitch"), QStringLiteral("default")));

    // After the close signal, the mapping for id 42 must be dropped.
    emitSignal(QStringLiteral("NotificationClosed"), {uint(42), uint(2)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !center.identifierFor(42); }, 5000));
}

TEST_F(NotificationBusTest, TheSoundGoesAsTheFreedesktopSoundHint) {
    DBusUserNotificationCenter center(client());
    UserNotificationRequest request{QStringLiteral("DoNotDisturbSwitch"), QStringLiteral("Zel Varnis"),
                                    QStringLiteral("On")};
    // A copy that differs only in identifier and sound, so any difference between the two hints
    // maps comes from the sound.
    UserNotificationRequest silent = request;
    silent.identifier = QStringLiteral("Silent");
    silent.sound = UserNotificationRequest::Sound::none;
    int added = 0;
    center.add(request, [&](const std::optional<QString>&) { ++added; });
    center.add(silent, [&](const std::optional<QString>&) { ++added; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return added == 2; }, 5000));

    // The two adds were sent in order on one connection, so hints[0] belongs to the request and
    // hints[1] to the silent one.
    ASSERT_EQ(notifications_.hints.size(), 2);
    // A request says nothing of its sound: the default one.
    EXPECT_EQ(notifications_.hints[0].value(QStringLiteral("sound-name")).toString(), "message-new-instant");
    EXPECT_FALSE(notifications_.hints[0].contains(QStringLiteral("suppress-sound")));
    EXPECT_FALSE(notifications_.hints[1].contains(QStringLiteral("sound-name")));
    EXPECT_TRUE(notifications_.hints[1].value(QStringLiteral("suppress-sound")).toBool());
}

// Nothing owns the notification service on this bus, so Notify cannot succeed, and the callback
// must still run, carrying an error.
TEST(NotificationCenterWithoutServerTest, AFailedNotificationReportsItsError) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted(5000) && bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    {
        // Scoped so that the centre is destroyed before its "lonely" connection is disconnected.
        DBusUserNotificationCenter center(QDBusConnection::connectToBus(address, QStringLiteral("lonely")));
        std::optional<QString> error;
        bool done = false;
        center.add({QStringLiteral("x"), QStringLiteral("t"), QStringLiteral("b")},
                   [&](const std::optional<QString>& e) {
                       error = e;
                       done = true;
                   });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        EXPECT_TRUE(error);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
    bus.kill();
    bus.waitForFinished(2000);
}

} // namespace

#include "UserNotificationCenterTest.moc"
