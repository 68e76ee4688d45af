#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/core/HelperInstaller.h"
#include "Zel_Varnis/panel/CellOrnaments/CustomizeArrowButton.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/panel/SwitchContainerView.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomeKit.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomeWindowController.h"
#include "Zel_Varnis/preferences/WelcomePages.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Updater.h"
#include "tests/support/FakeDesktop.h"
#include "tests/unit/panel/PanelTestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zv;

namespace {

class FakeHelper final : public HelperInstaller {
public:
    bool helperIsInstalled() const override { return installed; }
    void setHelperIsInstalled(bool value) override { installed = value; }
    // Answers later, as the authentication dialog does.
    void blessHelper(std::function<void(const BlessResult&)> completion) override {
        ++blessCount;
        pending = std::move(completion);
    }
    void answer() {
        if (auto completion = std::exchange(pending, nullptr))
            completion(result);
    }
    std::function<void(const BlessResult&)> pending;
    bool installed = false;
    BlessResult result{true, std::nullopt};
    int blessCount = 0;
};

class FakeNotifications final : public UserNotificationCenter {
public:
    void setDelegate(UserNotificationCenterDelegate* d) override { delegate = d; }
    void requestAuthorization(int options, std::function<void(bool)> completion) override {
        requestedOptions = options;
        if (onRequest)
            onRequest();
        if (completion)
            completion(true);
    }
    void add(const UserNotificationRequest&, std::function<void(const std::optional<QString>&)>) override {}
    UserNotificationCenterDelegate* delegate = nullptr;
    int requestedOptions = 0;
    std::function<void()> onRequest;
};

// Runs no process: the test gives each check the feed (or the error) it got.
class FakeUpdateCheck final : public UpdateCheck {
public:
    void run(const UpdateCheckRequest& request, Completion completion) override {
        urls << request.feed;
        agents << request.userAgent;
        pending = [completion = std::move(completion),
                   version = request.currentVersion](const std::optional<QByteArray>& body, const QString& error) {
            completion(UpdateFeed::resultOf(body, error, version));
        };
    }
    QList<QUrl> urls;
    QStringList agents;
    std::function<void(const std::optional<QByteArray>& body, const QString& error)> pending;
};

// The preferences window as the delegate sees it: it remembers the tabs shown.
class FakePreferencesWindow final : public PreferencesWindow {
public:
    explicit FakePreferencesWindow(std::vector<PreferencesTab>& shown) : shown_(shown) {}
    QWidget* window() override { return &window_; }
    void showTab(const PreferencesTab& tab) override { shown_.push_back(tab); }

private:
    std::vector<PreferencesTab>& shown_;
    QWidget window_;
};

struct AppFixture : ::testing::Test {
    test::PanelEnvironment p;
    test::FakeStatusItemHost host;
    test::FakeAlerts alerts;
    FakeNotifications notifications;
    FakeHelper helper;
    FakeUpdateCheck fetcher;
    Updater updater{p.env.scheduler(), fetcher, p.env.defaults(), QStringLiteral("383")};
    std::optional<QString> storeError;
    std::optional<QString> damagedStoreKeptAt;
    int storeLoads = 0;
    // A store that answers when the test says.
    bool holdStore = false;
    AppDelegate::StoreCompletion heldStore;
    int notchChecks = 0;
    int helperManagersCreated = 0;
    int quits = 0;
    // The launch steps in the order they ran.
    QStringList steps;
    QStringList newTogglesNames;
    std::function<void(bool)> newTogglesDone;
    int preferencesWindowsMade = 0;
    std::vector<PreferencesTab> shownTabs;
    std::unique_ptr<AppDelegate> app;

    AppFixture() { p.env.env().provide<HelperInstaller>(&helper); }
    ~AppFixture() override {
        app.reset();
        WelcomeKit::delegate = nullptr;
        p.env.env().provide<HelperInstaller>(nullptr);
    }

    void launch(bool launchedBefore = true) {
        setBoolValue(p.env.defaults(), DefaultsKey::firstLaunch, launchedBefore);
        AppDelegate::Services services;
        services.statusItemHost = &host;
        services.alerts = &alerts;
        services.notificationCenter = &notifications;
        services.updater = &updater;
        services.loadStore = [this](const AppDelegate::StoreCompletion& completion) {
            ++storeLoads;
            steps << QStringLiteral("store");
            if (holdStore)
                heldStore = completion;
            else
                completion(storeError);
        };
        services.damagedStoreKeptAt = [this] { return damagedStoreKeptAt; };
        services.newSwitchNames = [this] { return p.store.added; };
        services.expandedSection = [this] { return p.store.expanded; };
        services.setExpandedSection = [this](std::optional<int> s) { p.store.expanded = s; };
        services.makePanel = [] { return new SwitchContainerView(); };
        services.checkNotchWarning = [this](StatusItem&) { ++notchChecks; };
        services.createPrivilegedHelperManager = [this] {
            ++helperManagersCreated;
            steps << QStringLiteral("helper");
        };
        services.quit = [this] { ++quits; };
        services.makeWelcomeWindow = [](WelcomePageControllerDelegate& delegate) -> QWidget* {
            return makeApplicationWelcomeWindow(delegate);
        };
        services.welcomePageIdentifiers = [] { return welcomePageIdentifiers(); };
        services.welcomePageController = [](const QString& identifier) -> QWidget* {
            return makeWelcomePage(identifier);
        };
        services.makeNewTogglesWindow = [this](const QStringList& names, std::function<void(bool)> done) {
            newTogglesNames = names;
            newTogglesDone = std::move(done);
            return new QWidget();
        };
        services.makePreferencesWindow = [this] {
            ++preferencesWindowsMade;
            return std::make_unique<FakePreferencesWindow>(shownTabs);
        };
        app = std::make_unique<AppDelegate>(p.env.env(), services);
        app->applicationDidFinishLaunching();
    }
    test::FakeStatusItem* item() const { return static_cast<test::FakeStatusItem*>(app->statusItem()); }
    SwitchContainerView* panel() const { return static_cast<SwitchContainerView*>(app->switchContainerView()); }
};

TEST_F(AppFixture, LaunchStartsTheServicesInOrder) {
    p.env.defaults().set(QStringLiteral("analytics-app-secret"),
                         QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    // Analytics first (started before the launch event), then the store and
    // the notifications; the helper client a moment later.
    p.env.analytics().onEvent = [this](const QString& name) {
        if (name == "App Launch")
            steps << (p.env.analytics().startedWith.isEmpty() ? QStringLiteral("event before start")
                                                              : QStringLiteral("analytics"));
    };
    notifications.onRequest = [this] { steps << QStringLiteral("notifications"); };
    launch();
    EXPECT_EQ(steps, (QStringList{"analytics", "store", "notifications"}));
    EXPECT_EQ(helperManagersCreated, 0) << "the helper client waits until the icon is up";
    p.env.advance(AppDelegate::kHelperClientDelay);
    EXPECT_EQ(steps, (QStringList{"analytics", "store", "notifications", "helper"}));
    EXPECT_EQ(p.env.analytics().startedWith, "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(p.env.analytics().names().value(0), "App Launch");
    EXPECT_EQ(storeLoads, 1);
    EXPECT_EQ(notifications.delegate, app.get());
    EXPECT_EQ(notifications.requestedOptions,
              UserNotificationCenter::alert | UserNotificationCenter::sound | UserNotificationCenter::badge);
    EXPECT_EQ(p.env.env().find<HelperInstallGate>(), app.get());
    EXPECT_EQ(helperManagersCreated, 1);
    p.env.advance(Updater::kFirstBackgroundCheckDelay);
    EXPECT_EQ(fetcher.agents, QStringList{"ZelVarnis 383"});
    EXPECT_EQ(updater.updateCheckInterval, std::chrono::seconds(86400));
    EXPECT_EQ(item()->imageName(), "menuBarIcon2"); // the registered default
}

// The store is opened once the icon has painted: nothing the icon does not
// need holds up its first paint. A panel opened or a second launch before then
// opens it at once, and a store that answers late fills the panel made without it.
TEST_F(AppFixture, ALaterLaunchOpensTheStoreOnlyOnceTheIconHasPainted) {
    host.holdIconPaint = true;
    launch();
    ASSERT_NE(app->statusItem(), nullptr);
    EXPECT_EQ(item()->imageName(), "menuBarIcon2");
    EXPECT_EQ(storeLoads, 0) << "the store opened before the icon painted";
    item()->paintIcon();
    EXPECT_EQ(storeLoads, 1);
    EXPECT_EQ(item()->menuView(), panel());

    for (const bool byPanel : {true, false}) {
        host.holdIconPaint = true;
        storeLoads = 0;
        launch();
        if (byPanel)
            item()->open();
        else
            app->applicationShouldHandleReopen();
        EXPECT_EQ(storeLoads, 1) << byPanel;
        item()->paintIcon();
        EXPECT_EQ(storeLoads, 1) << "opened twice; by panel: " << byPanel;
        EXPECT_EQ(item()->menuView(), panel());
    }

    host.holdIconPaint = false;
    holdStore = true;
    launch();
    ASSERT_TRUE(heldStore);
    ASSERT_NE(panel(), nullptr);
    p.store.added = {"Switch3"};
    heldStore(std::nullopt);
    p.env.advance(1000ms);
    EXPECT_NE(app->newTogglesWindow(), nullptr) << "the late store's new switches were not offered";
}

TEST_F(AppFixture, FirstLaunchShowsTheWelcomeAndTheStatusItemOnlyWhenItCloses) {
    p.store.added = {"Switch0"};
    launch(false);
    ASSERT_NE(app->welcomeWindow(), nullptr);
    EXPECT_TRUE(app->welcomeWindow()->isVisible());
    EXPECT_EQ(app->welcomeWindow()->size(), QSize(400, 371));
    EXPECT_TRUE(boolValue(p.env.defaults(), DefaultsKey::firstLaunch));
    EXPECT_EQ(app->statusItem(), nullptr);
    p.env.advance(2000ms);
    EXPECT_EQ(app->newTogglesWindow(), nullptr);

    auto* welcome = qobject_cast<WelcomeWindowController*>(app->welcomeWindow());
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(app->pageIdentifiers(), (QStringList{"FirstPage", "HideDesktopPage", "KeepAwakePage", "DarkModePage",
                                                   "ScreenSaverPage", "AirPodsPage", "IconsetPage"}));
    app->welcomeWindow()->close();
    ASSERT_NE(app->statusItem(), nullptr);
    EXPECT_EQ(item()->imageName(), "menuBarIcon2");
    EXPECT_EQ(item()->menuView(), panel());
    EXPECT_EQ(notchChecks, 0);
    p.env.advance(1000ms);
    EXPECT_EQ(notchChecks, 1);
}

TEST_F(AppFixture, LaterLaunchWithNewSwitchesShowsTheNewTogglesOneSecondLater) {
    p.store.added = {"Switch3"};
    launch();
    EXPECT_NE(app->statusItem(), nullptr);
    EXPECT_EQ(app->welcomeWindow(), nullptr);
    p.env.advance(999ms);
    EXPECT_EQ(app->newTogglesWindow(), nullptr);
    p.env.advance(1ms);
    ASSERT_NE(app->newTogglesWindow(), nullptr);
    EXPECT_TRUE(app->newTogglesWindow()->isVisible());
}

TEST_F(AppFixture, NewTogglesDoneClosesTheWindowThenPopsThePanelOnlyWhenTheLastToggleWasOn) {
    for (const bool lastOn : {true, false}) {
        p.store.added = {"Switch3"};
        launch();
        p.env.advance(1000ms);
        ASSERT_TRUE(newTogglesDone);
        EXPECT_EQ(newTogglesNames, QStringList{"Switch3"});
        QPointer<QWidget> window = app->newTogglesWindow();
        ASSERT_TRUE(window);
        bool windowHiddenAtPopUp = false;
        item()->onPopUp = [&] { windowHiddenAtPopUp = !window || !window->isVisible(); };
        newTogglesDone(lastOn);
        EXPECT_EQ(app->newTogglesWindow(), nullptr);
        EXPECT_EQ(item()->popUpOffsets.size(), lastOn ? 1u : 0u) << lastOn;
        if (lastOn) {
            EXPECT_TRUE(windowHiddenAtPopUp) << "the panel opened while the window still showed";
        }
        newTogglesDone = nullptr;
    }
}

TEST_F(AppFixture, LaterLaunchWithoutNewSwitchesShowsNoNewToggles) {
    launch();
    p.env.advance(2000ms);
    EXPECT_EQ(app->newTogglesWindow(), nullptr);
}

// A store that cannot be opened used to leave nothing to click for the whole
// session: the icon and its panel come first, then one alert saying what failed.
TEST_F(AppFixture, StoreFailureShowsTheIconThenOneAlert) {
    storeError = QStringLiteral("disk I/O error");
    launch();
    EXPECT_TRUE(alerts.shown.empty()) << "told before the icon shows";
    ASSERT_NE(app->statusItem(), nullptr);
    EXPECT_NE(app->switchContainerView(), nullptr);
    p.env.advance(100ms);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, "Loading Error");
    EXPECT_EQ(alerts.shown[0].informativeText, "disk I/O error");
    EXPECT_EQ(alerts.shown[0].style, AlertStyle::critical);
    EXPECT_EQ(alerts.shown[0].buttons, QStringList{"OK"});
}

// A switch setting the store cannot take (a full disk) used to reach only the
// log; it is told once a session, with the folder and the reason.
TEST_F(AppFixture, SwitchSettingsThatCannotBeSavedAreToldOnce) {
    launch();
    p.env.advance(2000ms);
    alerts.shown.clear();
    const QVariantMap info{{QStringLiteral("folder"), QStringLiteral("/data/zelvarnis")},
                           {QStringLiteral("reason"), QStringLiteral("database or disk is full")}};
    p.env.env().notifications->post(QLatin1String(DataStack::kSwitchStoreNotSavedNotification), info);
    p.env.env().notifications->post(QLatin1String(DataStack::kSwitchStoreNotSavedNotification), info);
    EXPECT_TRUE(alerts.shown.empty()) << "told from inside the save";
    p.env.advance(100ms);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, "Switch Settings Cannot Be Saved");
    EXPECT_TRUE(alerts.shown[0].informativeText.contains("/data/zelvarnis"));
    EXPECT_TRUE(alerts.shown[0].informativeText.contains("database or disk is full"));
}

// Opening the panel is when a store that could not be opened is tried again.
TEST_F(AppFixture, OpeningThePanelAsksForTheStoreAgain) {
    launch();
    int asked = 0;
    Cancellable observation = p.env.env().notifications->addObserver(
        QLatin1String(DataStack::kSwitchPanelWillOpenNotification), [&](const Notification&) { ++asked; });
    app->menuWillOpen();
    EXPECT_EQ(asked, 1);
}

TEST_F(AppFixture, AStoreMadeAnewIsToldOnceAfterTheIconShows) {
    damagedStoreKeptAt = QStringLiteral("/data/ZelVarnis.sqlite.corrupt");
    launch();
    EXPECT_TRUE(alerts.shown.empty()) << "told from inside the store's load";
    p.env.advance(100ms);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, "Switch Settings Were Reset");
    EXPECT_TRUE(alerts.shown[0].informativeText.contains("/data/ZelVarnis.sqlite.corrupt"));
    EXPECT_NE(app->statusItem(), nullptr);
}

// Settings that cannot be written are told once a session, with the folder
// and the reason: the user learns that changes will not last.
TEST_F(AppFixture, PreferencesThatCannotBeWrittenAreToldOnce) {
    launch();
    p.env.advance(2000ms);
    alerts.shown.clear();
    const QString folder = p.env.env().preferences->rootDirectory();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly)); // a file where the folder was
    p.env.defaults().set(QStringLiteral("menuBarIconName"), QStringLiteral("menuBarIcon2"));
    p.env.advance(100ms);
    // Known to fail now: the next change says so at once, and is not told again.
    EXPECT_FALSE(p.env.defaults().set(QStringLiteral("menuBarIconName"), QStringLiteral("menuBarIcon3")));
    p.env.advance(100ms);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, "Settings Cannot Be Saved");
    EXPECT_TRUE(alerts.shown[0].informativeText.contains(folder)) << alerts.shown[0].informativeText.toStdString();
    EXPECT_TRUE(alerts.shown[0].informativeText.contains("Not a directory"))
        << alerts.shown[0].informativeText.toStdString();
}

TEST_F(AppFixture, MenuIconFollowsTheSettingAndFallsBackToTheFirstIcon) {
    launch();
    for (const auto& [stored, shown] : std::vector<std::pair<QString, QString>>{
             {"menuBarIcon4", "menuBarIcon4"}, {"noSuchIcon", "menuBarIcon1"}, {"../../etc/passwd", "menuBarIcon1"}}) {
        setStringValue(p.env.defaults(), DefaultsKey::menuBarIconName, stored);
        app->updateMenuBarIcon();
        EXPECT_EQ(item()->imageName(), shown) << stored.toStdString();
    }
}

// The tray is light or dark with the desktop's colour scheme: the icon's ink
// follows it, at launch and after a live change either way.
TEST_F(AppFixture, MenuIconIsDrawnInTheInkOfTheColourScheme) {
    // The grey of the icon's covered pixels, as mean over them.
    const auto ink = [this] {
        const QImage image = item()->icon.pixmap(QSize(66, 66)).toImage();
        qint64 sum = 0, covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 200) {
                    sum += qGray(image.pixel(x, y));
                    ++covered;
                }
        return covered ? int(sum / covered) : -1;
    };
    p.env.setDarkAppearance(false);
    launch();
    EXPECT_LT(ink(), 60) << "dark on a light tray";
    p.env.setDarkAppearance(true);
    EXPECT_GT(ink(), 200) << "light on a dark tray";
    p.env.setDarkAppearance(false);
    EXPECT_LT(ink(), 60) << "dark again";
}

TEST_F(AppFixture, OpeningTheMenuRereadsEveryShownSwitch) {
    p.addSwitchClasses();
    p.enable({"Switch0", "Switch1", "NoSuchSwitch"});
    launch();
    test::TestSwitch::configs["Switch1"].systemState = StateValue::on;
    panel()->rowSwitches(); // the rows exist (they read their switches when they are made)
    const int readsBefore = test::TestSwitch::currentStateReads;
    item()->open();
    EXPECT_EQ(p.env.analytics().count("Click Status Item"), 1);
    EXPECT_EQ(test::TestSwitch::currentStateReads, readsBefore) << "the panel shows before any switch is read";
    // The fake menu never paints the panel: the fallback re-reads.
    p.env.advance(AppDelegate::kRefreshFallbackDelay);
    EXPECT_EQ(test::TestSwitch::currentStateReads - readsBefore, 2);
    EXPECT_EQ(panel()->rowSwitches()[1]->state(), StateValue::on);
    auto* row = qobject_cast<SwitchCell*>(panel()->collectionView()->item({0, 1}));
    ASSERT_NE(row, nullptr);
    row->updateSwitchButton(true, StateValue::off);
    p.env.advance(300ms); // the rows redraw once the debounce is over
    EXPECT_EQ(row->toggleState(), StateValue::on);
}

TEST_F(AppFixture, ThePanelsFirstPaintStartsTheRereadOncePerOpen) {
    p.addSwitchClasses();
    p.enable({"Switch0"});
    launch();
    panel()->rowSwitches();
    const int before = test::TestSwitch::currentStateReads;
    item()->open();
    EXPECT_EQ(test::TestSwitch::currentStateReads, before);
    QPaintEvent paint(QRect(0, 0, 1, 1));
    QCoreApplication::sendEvent(panel()->view(), &paint);
    p.env.time().runPending();
    EXPECT_EQ(test::TestSwitch::currentStateReads - before, 1);
    QCoreApplication::sendEvent(panel()->view(), &paint);
    p.env.advance(AppDelegate::kRefreshFallbackDelay);
    EXPECT_EQ(test::TestSwitch::currentStateReads - before, 1) << "once per open";
}

TEST_F(AppFixture, ClosingTheMenuCollapsesAnOpenList) {
    p.addSwitchClasses({{"Switch0", {.rowsPerSection = {2}}}});
    p.enable({"Switch0"});
    launch();
    item()->open();
    auto* row = qobject_cast<SwitchCell*>(panel()->collectionView()->item({0, 0}));
    row->customSettingButton->show();
    QTest::mouseClick(row->customSettingButton, Qt::LeftButton);
    EXPECT_EQ(panel()->height(), 180);
    item()->close();
    EXPECT_EQ(p.store.expanded, std::nullopt);
    EXPECT_EQ(panel()->height(), 120);
    EXPECT_EQ(panel()->collectionView()->item({1, 0}), nullptr);
}

TEST_F(AppFixture, HelperIsInstalledHalfASecondAfterTheMenuClosed) {
    launch();
    item()->open();
    HelperInstallGate* gate = p.env.env().find<HelperInstallGate>();
    ASSERT_FALSE(gate->helperIsInstalled());
    gate->installAfterPanelCloses(); // a switch asked, and closes the menu
    EXPECT_FALSE(item()->isMenuOpen());
    EXPECT_FALSE(app->installPrivilegedHelperAfterClose);
    p.env.advance(499ms);
    EXPECT_EQ(helper.blessCount, 0);
    p.env.advance(1ms);
    EXPECT_EQ(helper.blessCount, 1);
    // Nothing is told while the authentication is open; the event loop runs on.
    EXPECT_FALSE(helper.installed);
    EXPECT_TRUE(alerts.shown.empty());
    app->installHelper();
    EXPECT_EQ(helper.blessCount, 1) << "one authentication at a time";
    helper.answer();
    EXPECT_TRUE(helper.installed);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, p.env.localization().localized("install-helper-succeed-title"));
    item()->open();
    item()->close();
    p.env.advance(1000ms);
    EXPECT_EQ(helper.blessCount, 1); // the flag was used up
}

// A shortcut asks with no panel open: no close will come, and the
// installation must start all the same, and say how it ended.
TEST_F(AppFixture, HelperIsInstalledWhenAskedWithThePanelClosed) {
    launch();
    ASSERT_FALSE(item()->isMenuOpen());
    p.env.env().find<HelperInstallGate>()->installAfterPanelCloses();
    p.env.advance(500ms);
    EXPECT_EQ(helper.blessCount, 1);
    helper.result = {false, QStringLiteral("No one could be asked")};
    helper.answer();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_TRUE(alerts.shown[0].informativeText.endsWith("No one could be asked"));
    item()->open();
    item()->close();
    p.env.advance(1000ms);
    EXPECT_EQ(helper.blessCount, 1) << "the request was used up";
}

TEST_F(AppFixture, FailedOrRefusedInstallationTellsWhy) {
    launch();
    const QString base = p.env.localization().localized("install-helper-failed-message") + "\n\n";
    for (const auto& [result, text] : std::vector<std::pair<HelperInstaller::BlessResult, QString>>{
             {{false, QStringLiteral("Authentication was cancelled")}, base + "Authentication was cancelled"},
             {{false, std::nullopt}, base + "Unknown Error"}}) {
        alerts.shown.clear();
        helper.result = result;
        app->installHelper();
        helper.answer();
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].style, AlertStyle::critical);
        EXPECT_EQ(alerts.shown[0].informativeText, text);
        EXPECT_FALSE(helper.installed);
    }
}

TEST_F(AppFixture, ReopenOpensTheGeneralPreferencesAndChecksTheNotch) {
    launch();
    EXPECT_TRUE(app->applicationShouldHandleReopen());
    ASSERT_NE(app->preferencesWindow(), nullptr);
    EXPECT_EQ(app->selectedPreferencesTab(), PreferencesTab::general());
    EXPECT_EQ(notchChecks, 1);
}

TEST_F(AppFixture, PreferencesTabsSelectTheirToolbarItemsAndCloseTheMenu) {
    launch();
    item()->open();
    app->showPreferences(PreferencesTab::debug());
    EXPECT_FALSE(item()->isMenuOpen());
    EXPECT_EQ(app->selectedPreferencesTab()->toolbarItemIdentifier(), "about");
    app->showPreferences(PreferencesTab::customize(QStringLiteral("Switch2")));
    EXPECT_EQ(app->selectedPreferencesTab()->toolbarItemIdentifier(), "customize");
    EXPECT_EQ(app->selectedPreferencesTab()->switchIdentifier, "Switch2");
    // One window for the whole run, shown on each tab asked for.
    EXPECT_EQ(preferencesWindowsMade, 1);
    EXPECT_EQ(shownTabs, (std::vector<PreferencesTab>{PreferencesTab::debug(),
                                                      PreferencesTab::customize(QStringLiteral("Switch2"))}));
    EXPECT_TRUE(app->preferencesWindow()->isVisible());
}

TEST_F(AppFixture, KeepAwakeResponseAsksUntilTheUserDeclinesFurtherPrompts) {
    launch();
    int completions = 0;
    notifications.delegate->didReceiveNotificationResponse("OtherSwitch", "default", [&] { ++completions; });
    EXPECT_TRUE(alerts.shown.empty());
    alerts.responses = {AlertPresenter::kFirstButtonReturn + 1};
    notifications.delegate->didReceiveNotificationResponse("KeepAwakeSwitch", "default", [&] { ++completions; });
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].style, AlertStyle::warning);
    EXPECT_EQ(alerts.shown[0].buttons.size(), 2);
    EXPECT_TRUE(boolValue(p.env.defaults(), DefaultsKey::dontPromptForDisableSleep));
    app->showDisableSleepPrompt();
    EXPECT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(completions, 2);
}

TEST_F(AppFixture, PopUpHighlightsAndUnhighlightsOneSecondAfterTheMenuClosed) {
    launch();
    int completions = 0;
    app->popUpStatusMenu([&] { ++completions; });
    EXPECT_TRUE(item()->highlighted);
    ASSERT_EQ(item()->popUpOffsets.size(), 1u);
    EXPECT_EQ(item()->popUpOffsets[0], QPoint(0, 22 + 5));
    item()->close();
    p.env.advance(999ms);
    EXPECT_TRUE(item()->highlighted);
    p.env.advance(1ms);
    EXPECT_FALSE(item()->highlighted);
    EXPECT_EQ(completions, 1);
}

TEST_F(AppFixture, PopUpWithoutAButtonDoesNothing) {
    host.withButton = false;
    launch();
    int completions = 0;
    app->popUpStatusMenu([&] { ++completions; });
    EXPECT_TRUE(item()->popUpOffsets.empty());
    p.env.advance(2000ms);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(item()->imageName(), "");
}

TEST_F(AppFixture, SwitchItemChangedReplacesThePanelOnceTheEventIsOver) {
    p.addSwitchClasses();
    p.enable({"Switch0"});
    launch();
    QPointer<QWidget> old = panel();
    p.env.notifications().post(QStringLiteral("SwitchItemChanged"));
    EXPECT_EQ(static_cast<QWidget*>(panel()), old.data());
    p.env.advance(1ms);
    EXPECT_NE(static_cast<QWidget*>(panel()), old.data());
    EXPECT_EQ(item()->menuView(), panel());
    EXPECT_EQ(panel()->cellItems().size(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
}

TEST_F(AppFixture, FeedAddressAndUserAgent) {
    launch();
    EXPECT_EQ(app->feedURLString(), "https://mornvale.studio/api/release_manager/studio.mornvale.ZelVarnis.xml");
    p.env.defaults().set(QStringLiteral("enable-beta-updates"), true);
    p.env.defaults().set(QStringLiteral("update-feed-base-url"),
                         QStringLiteral("https://updates.example.org/api/release_manager"));
    EXPECT_EQ(app->feedURLString(),
              "https://updates.example.org/api/release_manager/studio.mornvale.ZelVarnis.xml?beta=1");
    p.env.defaults().set(QStringLiteral("update-feed-base-url"), QStringLiteral("file:///etc/"));
    EXPECT_TRUE(app->feedURLString().startsWith("https://mornvale.studio/"));
}

TEST_F(AppFixture, UserAgentEndsInZeroWithoutABuildNumber) {
    Bundle bare(p.env.tempPath(QStringLiteral("bare")));
    p.env.env().bundle = &bare;
    launch();
    EXPECT_EQ(updater.userAgent, "ZelVarnis 0");
    p.env.env().bundle = &p.env.bundle();
}

TEST_F(AppFixture, UpdateResultsReachTheUser) {
    launch();
    p.env.advance(Updater::kFirstBackgroundCheckDelay);
    ASSERT_TRUE(fetcher.pending);
    fetcher.pending(QByteArray("<rss><channel><item><enclosure version=\"383\" shortVersionString=\"1.29\"/></item>"
                               "</channel></rss>"),
                    {});
    EXPECT_TRUE(alerts.shown.empty()); // background checks tell only of new versions
    app->onCheckUpdate();
    fetcher.pending(QByteArray("<rss><channel><item><enclosure version=\"390\" shortVersionString=\"1.30\"/>"
                               "<link>https://mornvale.studio/zelvarnis</link></item></channel></rss>"),
                    {});
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_TRUE(alerts.shown[0].informativeText.contains("1.30"));
    EXPECT_TRUE(alerts.shown[0].informativeText.contains("https://mornvale.studio/zelvarnis"));
    app->onCheckUpdate(); // the feed's texts never reach the alert as markup
    fetcher.pending(QByteArray("<rss><channel><item><enclosure version=\"391\" shortVersionString=\"1.31&lt;b&gt;\"/>"
                               "<link>javascript:alert(1)</link></item></channel></rss>"),
                    {});
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_FALSE(alerts.shown[1].informativeText.contains("<"));
    EXPECT_FALSE(alerts.shown[1].informativeText.contains("javascript"));
    alerts.shown.erase(alerts.shown.begin());
    app->onCheckUpdate();
    fetcher.pending(std::nullopt, QStringLiteral("Host not found"));
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[1].informativeText, "Host not found");
}

TEST_F(AppFixture, PlainHttpFeedsAndAddressesAreRefused) {
    launch();
    p.env.advance(Updater::kFirstBackgroundCheckDelay);
    ASSERT_TRUE(fetcher.pending);
    fetcher.pending(QByteArray("<rss><channel><item><enclosure version=\"390\" shortVersionString=\"1.30\"/>"
                               "<link>http://mornvale.studio/zelvarnis</link></item></channel></rss>"),
                    {});
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_FALSE(alerts.shown[0].informativeText.contains("mornvale.studio")) << "a plain address was offered";

    p.env.defaults().set(QStringLiteral("update-feed-base-url"), QStringLiteral("http://updates.example.org/"));
    fetcher.pending = nullptr;
    app->onCheckUpdate();
    p.env.scheduler().runPending();
    EXPECT_FALSE(fetcher.pending) << "a plain http feed was fetched";
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_TRUE(alerts.shown[1].informativeText.contains("only over https"))
        << alerts.shown[1].informativeText.toStdString();
}

TEST_F(AppFixture, QuittingIsImmediate) {
    launch();
    EXPECT_TRUE(app->applicationShouldTerminate());
    app->terminate();
    EXPECT_EQ(quits, 1);
}

} // namespace

namespace {

TEST_F(AppFixture, FeedbackGoesToTheMailApplicationAsAPreparedMessage) {
    test::FakeWorkspace workspace;
    p.env.env().provide<Workspace>(&workspace);
    launch();
    app->onFeedback();
    p.env.env().provide<Workspace>(nullptr);
    ASSERT_EQ(workspace.openedURLs.size(), 1);
    const QUrl mail = workspace.openedURLs[0];
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), "feedback@mornvale.studio");
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "ZelVarnis Feedback");
    EXPECT_TRUE(
        query.queryItemValue("body", QUrl::FullyDecoded).startsWith("\n\n\n\nZel Varnis (Official): 1.29 (383)"));
}

} // namespace
