#include "Zel_Varnis/panel/NotchWarning/NotchWarning.h"
#include "platform/desktop/Screens.h"
#include "platform/foundation/Log.h"
#include "tests/support/FakeDesktop.h"
#include "tests/unit/panel/PanelTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;

namespace {

class InjectedScreens final : public Screens {
public:
    QList<ScreenDescription> screens() const override { return list; }
    QList<ScreenDescription> list;
};

// A 1512-point wide screen whose menu bar has a camera housing from 660 to 852.
ScreenDescription notched() {
    return {QStringLiteral("Built-in"), QRect(0, 0, 1512, 982), QRect(0, 37, 1512, 945), QRect(0, 0, 660, 37),
            QRect(852, 0, 660, 37)};
}

struct NotchFixture : ::testing::Test {
    test::PanelEnvironment p;
    test::FakeStatusItem item;
    test::FakeAlerts alerts;
    InjectedScreens screens;
    test::FakeApplicationActivation activation;
    LogCapture log;

    void check() { NotchWarning::checkNotchWarning(item, screens, alerts, activation, p.env.env()); }
};

TEST_F(NotchFixture, WarnsOnlyWhenTheIconLiesInTheGap) {
    struct Case {
        const char* name;
        QRect button;
        bool notch;
        OSVersion os;
        bool warns;
    };
    const Case cases[] = {
        {"in the gap", {700, 2, 24, 22}, true, {13, 0, 0}, true},
        {"overlapping its edge", {840, 2, 24, 22}, true, {12, 0, 0}, true},
        {"ending at the gap", {636, 2, 24, 22}, true, {13, 0, 0}, false},
        {"right of the gap", {1200, 2, 24, 22}, true, {13, 0, 0}, false},
        {"on a screen without a notch", {700, 2, 24, 22}, false, {13, 0, 0}, false},
        {"on macOS 11", {700, 2, 24, 22}, true, {11, 0, 0}, false},
    };
    for (const auto& c : cases) {
        alerts.shown.clear();
        log.clear();
        item.frame = c.button;
        ScreenDescription screen = notched();
        if (!c.notch)
            screen.auxiliaryTopLeftArea.reset();
        screens.list = {screen};
        p.env.system().setOSVersion(c.os);
        check();
        EXPECT_EQ(alerts.shown.size(), c.warns ? 1u : 0u) << c.name;
        EXPECT_EQ(log.contains("The black hole area is {{660, 0}, {192, 37}}"), c.notch && c.os.major >= 12) << c.name;
    }
}

TEST_F(NotchFixture, TheAlertComesToTheFrontInTheModulesWordsAndCanBeSilenced) {
    item.frame = QRect(700, 2, 24, 22);
    screens.list = {notched()};
    std::vector<int> activationsBeforeAlert;
    alerts.onShow = [&](const Alert&) { activationsBeforeAlert.push_back(activation.activations); };
    check();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(activationsBeforeAlert, std::vector<int>{1}) << "ZelVarnis comes to the front before the alert";
    EXPECT_EQ(alerts.shown[0].style, AlertStyle::critical);
    // The texts come from the module's own bundle, not the application's tables.
    EXPECT_EQ(alerts.shown[0].messageText, "The status bar icon is covered by the notch and cannot be displayed");
    EXPECT_EQ(alerts.shown[0].informativeText, "Please remove some unused status bar icons (such as Siri, Bluetooth, "
                                               "etc.) so that " +
                                                   appDisplayName(p.env.bundle(), QStringLiteral("en")) +
                                                   "'s status bar icons can be displayed properly.");
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{"OK", "Don't prompt next time"}));
    EXPECT_TRUE(log.contains("The black hole area covered the status item"));
    check(); // the first button changes nothing: it comes again
    EXPECT_EQ(alerts.shown.size(), 2u);
    alerts.responses = {AlertPresenter::kFirstButtonReturn + 1};
    check();
    EXPECT_TRUE(p.env.defaults().boolForKey(QString::fromLatin1(NotchWarning::kDontPromptKey)));
    check();
    EXPECT_EQ(alerts.shown.size(), 3u);
}

TEST_F(NotchFixture, MissingButtonOrScreenEndsTheCheckSilently) {
    screens.list = {notched()};
    item.button = false;
    check();
    item.button = true;
    item.frame = QRect(5000, 2, 24, 22); // on no screen
    check();
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_FALSE(log.contains("black hole"));
}

// The language's own names come first, display name before name, then
// Info.plist's; only texts count.
TEST(AppDisplayNameTest, TheLanguagesNamesComeBeforeInfoPlists) {
    test::TestEnvironment env;
    struct Case {
        QString info;
        QString localized; // the "strings" of locales/de/InfoPlist.json; empty for no file
        QString expected;
    };
    const QString both = "<key>CFBundleDisplayName</key><string>Zel Varnis</string>"
                         "<key>CFBundleName</key><string>ZelVarnis</string>";
    const Case cases[] = {
        {both, R"("CFBundleDisplayName": "Zel Varnis DE", "CFBundleName": "ZelVarnis DE")", "Zel Varnis DE"},
        {both, R"("CFBundleName": "ZelVarnis DE")", "ZelVarnis DE"},
        {both, R"("CFBundleDisplayName": 3, "CFBundleName": ["x"])", "Zel Varnis"},
        {both, "", "Zel Varnis"},
        {"<key>CFBundleName</key><string>ZelVarnis</string>", "", "ZelVarnis"},
        {"<key>CFBundleName</key><integer>3</integer>", "", "Unknown App"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString root = env.tempPath(QStringLiteral("bundle%1").arg(n++));
        QDir().mkpath(root + "/Resources/locales/de");
        QFile file(root + "/Info.plist");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + c.info + "</dict></plist>")
                .toUtf8());
        file.close();
        if (!c.localized.isEmpty()) {
            QFile localized(root + "/Resources/locales/de/InfoPlist.json");
            ASSERT_TRUE(localized.open(QIODevice::WriteOnly));
            localized.write(("{\"strings\": {" + c.localized + "}}").toUtf8());
        }
        EXPECT_EQ(appDisplayName(Bundle(root), QStringLiteral("de")), c.expected) << c.localized.toStdString();
        // Another language's names are not this one's; nor is a name that leaves the folder.
        const QString plain = c.info == both ? QStringLiteral("Zel Varnis") : c.expected;
        EXPECT_EQ(appDisplayName(Bundle(root), QStringLiteral("en")), plain);
        EXPECT_EQ(appDisplayName(Bundle(root), QStringLiteral("../locales/de")), plain);
    }
}

// The module cannot speak without its bundle: without one in any of the three
// places the program stops, naming it.
TEST(NotchWarningKitDeathTest, AMissingBundleStopsWithItsName) {
    EXPECT_DEATH(
        {
            test::TestEnvironment env;
            QTemporaryDir empty;
            Bundle bare(empty.path());
            env.env().bundle = &bare;
            NotchWarning::bundleDirectory();
        },
        "unable to find bundle named NotchWarningKit_NotchWarningKit");
}

} // namespace
