#include "Zel_Varnis/app/Application.h"
#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/PrivilegedHelperInstaller.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/core/helper/PrivilegedHelperManager.h"
#include "Zel_Varnis/core/helper/XPCManager.h"
#include "Zel_Varnis/panel/DataStackPanelStore.h"
#include "Zel_Varnis/panel/NotchWarning/NotchWarning.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/panel/SettingsViewRegistry.h"
#include "Zel_Varnis/panel/SwitchContainerView.h"
#include "Zel_Varnis/preferences/NewTogglesWindowController.h"
#include "Zel_Varnis/preferences/PreferencesWindowController.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomeKit.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomeWindowController.h"
#include "Zel_Varnis/preferences/WelcomePages.h"
#include "Zel_Varnis/switches/display/DisplayManager.h"
#include "Zel_Varnis/switches/display/RegisterDisplaySwitches.h"
#include "Zel_Varnis/switches/display/ZelVarnisLocationManager.h"
#include "Zel_Varnis/switches/system/EventTapManager.h"
#include "Zel_Varnis/switches/system/RegisterSystemSwitches.h"
#include "Zel_Varnis/switches/system/RemoteHelperSource.h"
#include "platform/ProvidedFacility.h"
#include "platform/RealEnvironment.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/ApplicationActivation.h"
#include "platform/desktop/DesktopFacilities.h"
#include "platform/desktop/GlobalShortcutMonitor.h"
#include "platform/desktop/Screens.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/desktop/Workspace.h"
#include "platform/devices/DeviceFacilities.h"
#include "platform/devices/LocationProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Scheduler.h"
#include "platform/services/Updater.h"
#include "platform/system/SystemFacilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <optional>

namespace zv {
namespace {

// The switch classes and the panel's interface resources, registered before
// anything can make a switch or a panel.
bool registerClasses() {
    registerPanelResources();
    registerSystemSwitches(SwitchRegistry::shared());
    registerDisplaySwitches(SwitchRegistry::shared());
    return true;
}

// Qt fills large areas on its global thread pool, whose threads otherwise
// wait 30 s for more work: an idle tray application keeps none of them.
constexpr int kPoolThreadExpiryMs = 2000;
bool letIdlePoolThreadsGo() {
    QThreadPool::globalInstance()->setExpiryTimeout(kPoolThreadExpiryMs);
    return true;
}

// Text in Latin and the other scripts that need no shaping is laid out from
// the font's own glyph advances, without HarfBuzz: the panel, whose texts are
// drawn ahead of the first click, then never loads HarfBuzz's code, the
// font's layout tables and a shaping plan (about 0.6 MiB resident). Scripts
// that need shaping (Arabic, the Indic scripts) are still shaped; elsewhere
// the font's kerning pairs and ligatures are not applied.
bool layOutTextWithoutShaping() {
    QFont font = QGuiApplication::font();
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    QGuiApplication::setFont(font);
    return true;
}

// The shared store and helper client are made on first use on the current
// environment; they go before it, after everything that uses them.
struct SharedInstances {
    SharedInstances() = default;
    SharedInstances(const SharedInstances&) = delete;
    SharedInstances& operator=(const SharedInstances&) = delete;
    ~SharedInstances() {
        // Quitting never leaves the keyboard locked.
        EventTapManager::shared().disableTap(false);
        DisplayManager::resetShared();
        XPCManager::resetShared();
        PrivilegedHelperManager::resetShared();
        DataStack::resetShared();
    }
};

} // namespace

// Every facility of the process, in dependency order: members are made top
// down and destroyed bottom up. A new facility goes in here, followed by the
// ProvidedFacility that puts it on the environment.
struct Application::Facilities {
    Facilities() = default;
    Facilities(const Facilities&) = delete;
    Facilities& operator=(const Facilities&) = delete;

    bool registered = registerClasses();
    bool poolThreadsExpire = letIdlePoolThreadsGo();
    bool textUnshaped = layOutTextWithoutShaping();
    RealEnvironment realEnvironment;
    Environment& env = realEnvironment.env();
    DesktopFacilities desktop{env};
    DeviceFacilities devices{env};
    SystemFacilities systemFacilities{env};

    std::unique_ptr<GlobalShortcutMonitor> shortcutMonitor = GlobalShortcutMonitor::createForPlatform(*env.scheduler);
    ProvidedFacility<GlobalShortcutMonitor> shortcutMonitorProvided{env, shortcutMonitor.get()};
    QtScreens screens;
    ProvidedFacility<Screens> screensProvided{env, &screens};
    // Update checks run in a short-lived process of the bundle.
    ProcessUpdateCheck updateCheck{
        *env.processes, *env.scheduler,
        QDir(env.bundle->executableDirectory()).filePath(QLatin1String(ProcessUpdateCheck::kExecutableName))};
    Updater updater{*env.scheduler, updateCheck, *env.standardDefaults,
                    env.bundle->infoString(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("0"))};

    // The location for the dark-mode schedule reaches the system bus, so it is made on first use.
    std::optional<ZelVarnisLocationManager> locationManager;
    FacilityOnFirstUse<ZelVarnisLocationManager> locationManagerProvided{
        env, [this] { return &locationManager.emplace(env.require<LocationProvider>(), *env.notifications); }};

    SharedInstances sharedInstances;
    DataStack& dataStack = DataStack::shared();
    DataStackPanelStore panelStore{dataStack};
    ProvidedFacility<SwitchPanelStore> panelStoreProvided{env, &panelStore};
    ProvidedFacility<RemoteHelperSource> helperSourceProvided{env, &RemoteHelperSource::sharedManager()};
    // The helper client is made when the delegate launches.
    std::optional<PrivilegedHelperInstaller> helperInstaller;
    std::optional<ProvidedFacility<HelperInstaller>> helperInstallerProvided;

    // Last, so its panels and windows go before everything they use. It
    // provides the status menu control and the helper install gate itself.
    AppDelegate delegate{env, delegateServices()};

    AppDelegate::Services delegateServices() {
        AppDelegate::Services services;
        services.statusItemHost = &env.require<StatusItemHost>();
        services.alerts = &env.require<AlertPresenter>();
        services.notificationCenter = &env.require<UserNotificationCenter>();
        services.updater = &updater;
        services.loadStore = [this](const AppDelegate::StoreCompletion& completion) {
            dataStack.loadPersistentStores(completion);
        };
        services.damagedStoreKeptAt = [this] { return dataStack.damagedStoreKeptAt(); };
        services.newSwitchNames = [this] { return dataStack.newSwitchNames; };
        services.expandedSection = [this] { return dataStack.expandedSection; };
        services.setExpandedSection = [this](std::optional<int> section) { dataStack.expandedSection = section; };
        services.makePanel = [] { return new SwitchContainerView(); };
        services.checkNotchWarning = [this](StatusItem& item) {
            NotchWarning::checkNotchWarning(item, screens, env.require<AlertPresenter>(),
                                            env.require<ApplicationActivation>(), env);
        };
        services.makeWelcomeWindow = [](WelcomePageControllerDelegate& delegate) -> QWidget* {
            return makeApplicationWelcomeWindow(delegate);
        };
        services.welcomePageIdentifiers = [] { return welcomePageIdentifiers(); };
        services.welcomePageController = [](const QString& identifier) -> QWidget* {
            return makeWelcomePage(identifier);
        };
        services.makeNewTogglesWindow = [this](const QStringList& names, std::function<void(bool)> done) -> QWidget* {
            return new NewTogglesWindowController(*dataStack.viewContext(), names, std::move(done));
        };
        services.openURL = [this](const QUrl& url) { return env.require<Workspace>().openURL(url); };
        services.quit = [] { QCoreApplication::quit(); };
        services.makePreferencesWindow = [this] {
            return std::make_unique<PreferencesWindowController>(env, dataStack, SwitchRegistry::shared(),
                                                                 SettingsViewRegistry::shared());
        };
        // What can wait until the status item shows: following the desktop's
        // settings and colour scheme.
        services.followDesktop = [this] {
            desktop.followDesktopSettings();
            desktop.followDesktopColorScheme();
        };
        services.createPrivilegedHelperManager = [this] {
            if (helperInstaller)
                return;
            helperInstaller.emplace(PrivilegedHelperManager::shared());
            helperInstallerProvided.emplace(env, &*helperInstaller);
        };
        return services;
    }
};

Application::Application() : facilities_(std::make_unique<Facilities>()) {}

Application::~Application() = default;

void Application::start() {
    QPointer<AppDelegate> delegate(&facilities_->delegate);
    facilities_->env.scheduler->post([delegate] {
        if (delegate)
            delegate->applicationDidFinishLaunching();
    });
}

void Application::reopen() {
    facilities_->delegate.applicationShouldHandleReopen();
}

Environment& Application::environment() {
    return facilities_->env;
}

AppDelegate& Application::delegate() {
    return facilities_->delegate;
}

} // namespace zv
