// The simulated appearance key against the desktop's colour scheme: a fake
// source and writer, and the portal reader against a fake portal on a private bus.

#include "platform/desktop/AppearanceSync.h"
#include "platform/desktop/DesktopColorScheme.h"
#include "platform/desktop/linux/PlasmaColorSchemeWriter.h"
#include "platform/desktop/linux/PortalColorScheme.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

using namespace zv;

namespace {

// read answers at once with atStart, which is empty unless a test sets it. observe keeps the
// handler so that a test can call changed as if the desktop had switched. Cancelling the returned
// token clears the handler.
class FakeColorScheme final : public DesktopColorScheme {
public:
    std::optional<bool> atStart;
    std::function<void(bool)> changed;
    void read(std::function<void(std::optional<bool>)> answer) override { answer(atStart); }
    Cancellable observe(std::function<void(bool)> handler) override {
        changed = std::move(handler);
        // Captures this, so the token must not outlive the fake.
        return Cancellable([this] { changed = nullptr; });
    }
};

// Keeps every dark flag it is asked to apply, in order.
class RecordingWriter final : public ColorSchemeWriter {
public:
    std::vector<bool> applied;
    void apply(bool dark) override { applied.push_back(dark); }
};

struct AppearanceSyncTest : ::testing::Test {
    test::TestEnvironment t;
    FakeColorScheme desktop;
    RecordingWriter writer;
    // Declared after t, so it is initialised after t, because members are constructed in
    // declaration order.
    std::shared_ptr<PreferenceDomain> global = t.preferences().globalDomain();
    // Gives an invalid QVariant when the key is absent; that is how light shows up here.
    QVariant style() { return global->value("AppleInterfaceStyle"); }
};

TEST_F(AppearanceSyncTest, TheDesktopWinsAtStartAndItsChangesReachTheKeyButNotTheWriters) {
    // The desktop says dark at start, so start writes "Dark" into the key. A later change to light
    // removes the key rather than writing a value.
    desktop.atStart = true;
    AppearanceSync sync(t.preferences(), &desktop, {&writer});
    sync.start();
    EXPECT_EQ(style(), QVariant("Dark"));
    desktop.changed(false);
    EXPECT_FALSE(style().isValid());
    desktop.changed(true);
    EXPECT_EQ(style(), QVariant("Dark"));
    // Changes that came from the desktop go to the key but are not handed back to any writer.
    EXPECT_TRUE(writer.applied.empty());

    // A switch or a script changing the key reaches the desktop.
    global->removeValue("AppleInterfaceStyle");
    global->setValue("AppleInterfaceStyle", "Dark");
    EXPECT_EQ(writer.applied, (std::vector<bool>{false, true}));
}

TEST_F(AppearanceSyncTest, WithoutADesktopServiceTheKeyAloneIsTheAppearance) {
    global->setValue("AppleInterfaceStyle", "Dark");
    AppearanceSync sync(t.preferences(), &desktop, {&writer});
    // atStart is left empty, so the stored "Dark" stays.
    sync.start(); // the desktop tells nothing
    EXPECT_EQ(style(), QVariant("Dark"));
    // No desktop and no writers; start has to work with neither.
    AppearanceSync bare(t.preferences(), nullptr, {});
    bare.start();
    global->removeValue("AppleInterfaceStyle");
    // Only the first sync has a writer, so the removal reaches the writer once, as false.
    EXPECT_EQ(writer.applied, std::vector<bool>{false});
}

TEST(PlasmaColorScheme, RunsTheToolByPathWithOneArgumentOnlyWhereItIsFound) {
    test::TestEnvironment t;
    // An empty tool path makes apply do nothing, so no process is started.
    PlasmaColorSchemeWriter absent(t.processes(), QString());
    absent.apply(true);
    EXPECT_TRUE(t.processes().started.empty());
    PlasmaColorSchemeWriter writer(t.processes(), "/usr/bin/plasma-apply-colorscheme");
    writer.apply(true);
    writer.apply(false);
    ASSERT_EQ(t.processes().started.size(), 2u);
    EXPECT_EQ(t.processes().started[0].program, "/usr/bin/plasma-apply-colorscheme");
    EXPECT_EQ(t.processes().started[0].arguments, QStringList{"BreezeDark"});
    EXPECT_EQ(t.processes().started[1].arguments, QStringList{"BreezeLight"});
    // With XDG_CURRENT_DESKTOP unset, the test expects findTool to find no tool.
    qunsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_TRUE(PlasmaColorSchemeWriter::findTool().isEmpty());
}

// QDBusContext lets a slot answer with an error reply instead of its return value.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
    // Answers with a variant inside a variant, or a single one; the reader has to accept both.
    bool wrapTwice = true;
public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (nameSpace != "org.freedesktop.appearance" || key != "color-scheme") {
            // Once an error reply has been sent, Qt drops the slot's return value, so the empty
            // one below is never delivered.
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting");
            return {};
        }
        const QVariant value = QVariant::fromValue(scheme);
        return wrapTwice ? QDBusVariant(QVariant::fromValue(QDBusVariant(value))) : QDBusVariant(value);
    }
};

struct Portal : ::testing::Test {
    test::PrivateBus bus;
    // An empty name gives an unconnected connection until SetUp assigns a real one.
    QDBusConnection service{QString()};
    QDBusConnection client{QString()};
    FakePortal portal;
    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        // Separate connections, so the portal's signals carry a sender different from the
        // client's.
        service = bus.connect("zv-fake-portal");
        client = bus.connect("zv-portal-client");
    }
    // Kept out of SetUp so that WithoutAPortalThereIsNoAnswer can run with nothing serving.
    void serve() {
        ASSERT_TRUE(
            service.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(PortalColorScheme::kService));
    }
    static void emitChange(QDBusConnection& from, const QString& nameSpace, uint value) {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                                 "SettingChanged");
        // The value is wrapped once as a variant, the form of SettingChanged's value argument.
        signal << nameSpace << QString("color-scheme") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        ASSERT_TRUE(from.send(signal));
    }
    // The outer optional says whether read answered within the wait; the inner one is that answer,
    // empty when no scheme could be read.
    static std::optional<std::optional<bool>> readOnce(PortalColorScheme& scheme) {
        std::optional<std::optional<bool>> answer;
        scheme.read([&](std::optional<bool> dark) { answer = dark; });
        // The result of the wait is ignored: a missing answer shows up as an empty outer optional,
        // which the callers assert on.
        test::PrivateBus::waitUntil([&] { return answer.has_value(); });
        return answer;
    }
};

TEST_F(Portal, ReadsTheSchemeInEitherWrapping) {
    serve();
    PortalColorScheme scheme(client);
    const struct {
        uint value;
        bool wrapTwice;
        std::optional<bool> dark;
    } cases[]{{1, true, true}, {1, false, true}, {0, true, false}, {2, false, false}};
    for (const auto& c : cases) {
        portal.scheme = c.value;
        portal.wrapTwice = c.wrapTwice;
        const auto answer = readOnce(scheme);
        ASSERT_TRUE(answer) << c.value;
        EXPECT_EQ(*answer, c.dark) << c.value;
    }
}

TEST_F(Portal, WithoutAPortalThereIsNoAnswer) {
    PortalColorScheme scheme(client);
    const auto answer = readOnce(scheme);
    ASSERT_TRUE(answer);
    // The outer optional is set, so read did answer; the inner one is empty because there is no
    // portal.
    EXPECT_FALSE(*answer);
}

TEST_F(Portal, FollowsTheAppearanceChangesOfThePortalOnly) {
    serve();
    PortalColorScheme scheme(client);
    std::vector<bool> changes;
    auto token = scheme.observe([&](bool dark) { changes.push_back(dark); });
    emitChange(service, "org.freedesktop.appearance", 1);
    // This change is ignored for its namespace, and the stranger's change below is ignored for its
    // sender, even though its content is valid.
    emitChange(service, "org.gnome.desktop.interface", 0); // another namespace
    QDBusConnection stranger = bus.connect("zv-stranger");
    emitChange(stranger, "org.freedesktop.appearance", 0); // not the portal
    emitChange(service, "org.freedesktop.appearance", 2);
    // Only the changes with values 1 and 2 count, giving true and then false.
    ASSERT_TRUE(test::PrivateBus::waitUntil([&] { return changes.size() >= 2; }));
    // The predicate is never true, so this only runs events for 200 ms, giving any wrongly
    // accepted signal time to show up.
    test::PrivateBus::waitUntil([] { return false; }, 200);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(Portal, APortalChangeReachesTheKeyWithinASecond) {
    serve();
    test::TestEnvironment t;
    PortalColorScheme scheme(client);
    AppearanceSync sync(t.preferences(), &scheme, {});
    // The portal reads light at start, so the key only becomes "Dark" through the signal below.
    portal.scheme = 0;
    sync.start();
    emitChange(service, "org.freedesktop.appearance", 1);
    auto global = t.preferences().globalDomain();
    EXPECT_TRUE(
        test::PrivateBus::waitUntil([&] { return global->value("AppleInterfaceStyle") == QVariant("Dark"); }, 1000));
}

} // namespace

#include "AppearanceSyncTest.moc"
