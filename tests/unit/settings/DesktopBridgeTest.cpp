// The bridge table on the real backends: GSettings on the key file with the
// installed schemas and the real Xfconf daemon on a private bus.

#include "platform/foundation/UserDefaults.h"
#include "platform/settings/SettingsBridge.h"
#include "platform/settings/linux/GSettingsStore.h"
#include "platform/settings/linux/LinuxDesktopSettings.h"
#include "tests/unit/settings/XfconfFixture.h"

#include <QDBusReply>

using namespace zv;

namespace {

using Key = DesktopSettingKey;

struct DesktopBridgeTest : test::XfconfFixture {
    std::unique_ptr<PreferencesStore> store;
    std::unique_ptr<LinuxDesktopSettings> settings;
    std::unique_ptr<GSettingsStore> outsideGSettings;
    std::unique_ptr<SettingsBridge> bridge;

    void SetUp() override {
        XfconfFixture::SetUp();
        if (IsSkipped())
            return;
        startDaemon();
        store = std::make_unique<PreferencesStore>(dir.filePath("Preferences"));
        settings = std::make_unique<LinuxDesktopSettings>(time.scheduler(), bus.connection(),
                                                          std::make_unique<GSettingsStore>(time.scheduler()));
        outsideGSettings = std::make_unique<GSettingsStore>(time.scheduler());
    }
    void startBridge() {
        bridge = std::make_unique<SettingsBridge>(*store, *settings, bridgeTable());
        bridge->start();
    }
    QVariant desktop(const Key& key) {
        if (key.source == SettingsSource::gsettings)
            return outsideGSettings->readNow(key).value;
        QDBusMessage message =
            QDBusMessage::createMethodCall("org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "GetProperty");
        message.setArguments({key.schema, key.key});
        const QDBusMessage reply = bus.connection().call(message);
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
            return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    }
    void changeOnDesktop(const Key& key, const QVariant& value) {
        if (key.source == SettingsSource::gsettings)
            ASSERT_EQ(outsideGSettings->writeNow(key, value).status, SettingStatus::ok);
        else
            setFromOutside(key.schema, key.key, value);
    }
    QVariant simulated(const QString& domain, const QString& key) { return store->domain(domain)->value(key); }
    bool eventually(const std::function<bool()>& condition) {
        return test::PrivateBus::waitUntil([&] {
            time.runPending();
            return condition();
        });
    }
};

const Key kGtk3 = Key::gsettings("org.gtk.Settings.FileChooser", "show-hidden");
const Key kGtk4 = Key::gsettings("org.gtk.gtk4.Settings.FileChooser", "show-hidden");
const Key kNemo = Key::gsettings("org.nemo.preferences", "show-hidden-files");
const Key kCaja = Key::gsettings("org.mate.caja.preferences", "show-hidden-files");
const Key kThunar = Key::xfconf("thunar", "/last-show-hidden");
const Key kNemoDesktop = Key::gsettings("org.nemo.desktop", "show-desktop-icons");
const Key kMateDesktop = Key::gsettings("org.mate.background", "show-desktop-icons");
const Key kXfceDesktop = Key::xfconf("xfce4-desktop", "/desktop-icons/style");
const Key kDockFixed = Key::gsettings("org.gnome.shell.extensions.dash-to-dock", "dock-fixed");
const Key kDockAutohide = Key::gsettings("org.gnome.shell.extensions.dash-to-dock", "autohide");
const Key kGnomeBanners = Key::gsettings("org.gnome.desktop.notifications", "show-banners");
const Key kXfceDoNotDisturb = Key::xfconf("xfce4-notifyd", "/do-not-disturb");

} // namespace

TEST_F(DesktopBridgeTest, StartUpOnlyReadsAndTakesTheDesktopsValues) {
    changeOnDesktop(kXfceDesktop, 0);
    store->domain("com.apple.finder")->setValue("AppleShowAllFiles", true);
    store->domain("com.apple.finder")->setValue("CreateDesktop", false);
    const QString keyfile = qEnvironmentVariable("XDG_CONFIG_HOME") + "/glib-2.0/settings/keyfile";
    QFile::remove(keyfile);
    startBridge();
    EXPECT_TRUE(eventually([&] { return simulated("com.apple.finder", "AppleShowAllFiles") == QVariant(false); }));
    // Nemo's default shows the icons and comes first in the table.
    EXPECT_TRUE(eventually([&] { return simulated("com.apple.finder", "CreateDesktop") == QVariant(true); }));
    EXPECT_TRUE(eventually([&] { return simulated("com.apple.dock", "autohide") == QVariant(true); }));
    EXPECT_FALSE(QFile::exists(keyfile)) << "start-up wrote a GSettings key";
    EXPECT_FALSE(desktop(kThunar).isValid()) << "start-up wrote an Xfconf property";
    EXPECT_EQ(desktop(kXfceDesktop), QVariant(0));
}

TEST_F(DesktopBridgeTest, EveryBridgedKeyTravelsBothWays) {
    startBridge();
    time.runPending();
    EXPECT_TRUE(eventually([&] { return simulated("com.apple.dock", "autohide").isValid(); }));

    struct ToDesktop {
        const char* domain;
        const char* key;
        QVariant simulated;
        QList<std::pair<Key, QVariant>> expected;
    };
    const ToDesktop toDesktop[] = {
        {"com.apple.finder",
         "AppleShowAllFiles",
         true,
         {{kGtk3, true}, {kGtk4, true}, {kNemo, true}, {kCaja, true}, {kThunar, true}}},
        {"com.apple.finder", "CreateDesktop", false, {{kNemoDesktop, false}, {kMateDesktop, false}, {kXfceDesktop, 0}}},
        {"com.apple.finder", "CreateDesktop", true, {{kNemoDesktop, true}, {kMateDesktop, true}, {kXfceDesktop, 2}}},
        {"com.apple.dock", "autohide", false, {{kDockFixed, true}, {kDockAutohide, false}}},
        {"com.apple.dock", "autohide", true, {{kDockFixed, false}, {kDockAutohide, true}}},
    };
    for (const ToDesktop& c : toDesktop) {
        SCOPED_TRACE(QStringLiteral("%1 %2 = %3").arg(c.domain, c.key, c.simulated.toString()).toStdString());
        store->domain(c.domain)->setValue(c.key, c.simulated);
        for (const auto& [key, value] : c.expected)
            EXPECT_TRUE(eventually([&] { return desktop(key) == value; })) << key.description().toStdString();
    }

    // Each counterpart changed on the desktop, away from and back to the value
    // the simulated key has now.
    struct FromDesktop {
        Key key;
        QVariant away;
        QVariant back;
        const char* domain;
        const char* simulatedKey;
        bool simulatedWhenAway;
    };
    const FromDesktop fromDesktop[] = {
        {kGtk3, false, true, "com.apple.finder", "AppleShowAllFiles", false},
        {kGtk4, false, true, "com.apple.finder", "AppleShowAllFiles", false},
        {kNemo, false, true, "com.apple.finder", "AppleShowAllFiles", false},
        {kCaja, false, true, "com.apple.finder", "AppleShowAllFiles", false},
        {kThunar, false, true, "com.apple.finder", "AppleShowAllFiles", false},
        {kNemoDesktop, false, true, "com.apple.finder", "CreateDesktop", false},
        {kMateDesktop, false, true, "com.apple.finder", "CreateDesktop", false},
        {kXfceDesktop, 0, 1, "com.apple.finder", "CreateDesktop", false},
        {kDockFixed, true, false, "com.apple.dock", "autohide", false},
        {kDockAutohide, false, true, "com.apple.dock", "autohide", false},
    };
    for (const FromDesktop& c : fromDesktop) {
        SCOPED_TRACE(c.key.description().toStdString());
        changeOnDesktop(c.key, c.away);
        EXPECT_TRUE(eventually([&] { return simulated(c.domain, c.simulatedKey) == QVariant(c.simulatedWhenAway); }));
        changeOnDesktop(c.key, c.back);
        EXPECT_TRUE(eventually([&] { return simulated(c.domain, c.simulatedKey) == QVariant(!c.simulatedWhenAway); }));
    }
    // Xfce's desktop showed minimised windows last: hiding and showing again keeps that.
    store->domain("com.apple.finder")->setValue("CreateDesktop", false);
    EXPECT_TRUE(eventually([&] { return desktop(kXfceDesktop) == QVariant(0); }));
    store->domain("com.apple.finder")->setValue("CreateDesktop", true);
    EXPECT_TRUE(eventually([&] { return desktop(kXfceDesktop) == QVariant(1); }));
}

TEST_F(DesktopBridgeTest, ASettingThatIsNotInstalledIsSkipped) {
    std::vector<BridgeRow> rows = bridgeTable();
    rows.insert(rows.begin(),
                BridgeRow{"com.apple.finder", "AppleShowAllFiles",
                          Key::gsettings("org.example.NotInstalled", "show-hidden"), SettingConversion::boolean()});
    bridge = std::make_unique<SettingsBridge>(*store, *settings, std::move(rows));
    bridge->start();
    EXPECT_TRUE(eventually([&] { return simulated("com.apple.finder", "AppleShowAllFiles").isValid(); }))
        << "the next row's value wins on start";
    const bool shown = !simulated("com.apple.finder", "AppleShowAllFiles").toBool();
    store->domain("com.apple.finder")->setValue("AppleShowAllFiles", shown);
    EXPECT_TRUE(eventually([&] { return desktop(kGtk3) == QVariant(shown); }));
}

// A change made on the desktop to one counterpart reaches the others through
// the simulated key, so that no two of them disagree.
TEST_F(DesktopBridgeTest, ADesktopChangeReachesEveryOtherCounterpart) {
    for (const Key& key : {kGtk3, kGtk4, kNemo, kCaja})
        changeOnDesktop(key, true);
    changeOnDesktop(kThunar, true);
    changeOnDesktop(kNemoDesktop, false);
    changeOnDesktop(kMateDesktop, false);
    changeOnDesktop(kDockFixed, true);
    changeOnDesktop(kDockAutohide, false);
    changeOnDesktop(kGnomeBanners, true);
    startBridge();
    const auto doNotDisturb = [&] {
        return store->perHostDomain("com.apple.notificationcenterui")->value("doNotDisturb");
    };
    ASSERT_TRUE(eventually([&] { return simulated("com.apple.dock", "autohide") == QVariant(false); }));
    ASSERT_TRUE(eventually([&] { return doNotDisturb() == QVariant(false); }));

    struct Case {
        Key changed;
        QVariant value;
        QList<std::pair<Key, QVariant>> followers;
    };
    const Case cases[] = {
        {kGtk3, false, {{kGtk4, false}, {kNemo, false}, {kCaja, false}, {kThunar, false}}},
        {kNemoDesktop, true, {{kMateDesktop, true}, {kXfceDesktop, 2}}},
        // The dock's pair: hiding automatically while fixed would contradict itself.
        {kDockAutohide, true, {{kDockFixed, false}}},
        {kDockFixed, true, {{kDockAutohide, false}}},
        {kXfceDoNotDisturb, true, {{kGnomeBanners, false}}},
        {kGnomeBanners, true, {{kXfceDoNotDisturb, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed.description().toStdString());
        changeOnDesktop(c.changed, c.value);
        for (const auto& [key, value] : c.followers)
            EXPECT_TRUE(eventually([&] { return desktop(key) == value; })) << key.description().toStdString();
        EXPECT_EQ(desktop(c.changed), c.value) << "the changed setting keeps its value";
    }
    EXPECT_EQ(doNotDisturb(), QVariant(false));
}
