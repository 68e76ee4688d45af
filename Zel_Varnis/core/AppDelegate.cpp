#include "Zel_Varnis/core/AppDelegate.h"

#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/core/FeedbackMail.h"
#include "Zel_Varnis/core/HelperInstaller.h"
#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/core/SwitchPanel.h"
#include "Zel_Varnis/core/Utilities.h"
#include "platform/Environment.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Scheduler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/LayerImage.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"
#include "platform/services/Updater.h"

#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QRegularExpression>
#include <QWidget>

using namespace std::chrono_literals;

namespace zv {
namespace {
AppDelegate* sharedDelegate = nullptr;
}

AppDelegate::AppDelegate(Environment& env, Services services) : env_(env), services_(std::move(services)) {
    sharedDelegate = this;
    env_.provide<HelperInstallGate>(this);
    env_.provide<StatusMenuControl>(this);
    env_.provide<PreferencesOpener>(this);
    QPointer<AppDelegate> weakSelf(this);
    env_.preferences->setWriteFailureHandler([weakSelf](const QString& folder, const QString& reason) {
        if (weakSelf)
            weakSelf->tellPreferencesNotSaved(folder, reason);
    });
}

AppDelegate::~AppDelegate() {
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
    env_.withdraw<HelperInstallGate>(this);
    env_.withdraw<StatusMenuControl>(this);
    env_.withdraw<PreferencesOpener>(this);
    if (services_.notificationCenter)
        services_.notificationCenter->setDelegate(nullptr);
    env_.preferences->setWriteFailureHandler(nullptr);
    statusItem_.reset(); // hands the panel back before the panel goes
    delete switchContainerWidget_.data();
    for (QWidget* window : {static_cast<QWidget*>(welcomeWindowController_.data()),
                            static_cast<QWidget*>(newTogglesWindowController_.data())})
        delete window;
    preferencesWindowController_.reset();
}

AppDelegate* AppDelegate::shared() {
    return sharedDelegate;
}

QString AppDelegate::localized(const char* key) const {
    return env_.localization->localized(QString::fromLatin1(key));
}

void AppDelegate::launch() {
    // The secret comes from the settings; without one nothing is recorded.
    env_.analytics->start(
        env_.standardDefaults->stringForKey(QString::fromLatin1(kAnalyticsSecretKey)).value_or(QString()));
    registerDefaultIcon(*env_.standardDefaults, *env_.system);
    env_.analytics->trackEvent(QStringLiteral("App Launch"));
    QPointer<AppDelegate> weakSelf(this);
    // A later launch shows its icon first: the store is opened once the icon
    // has painted (or sooner, when the panel or a window needs it).
    if (boolValue(*env_.standardDefaults, DefaultsKey::firstLaunch))
        setUpStatusItem();
    else
        loadStore();
    if (services_.notificationCenter)
        services_.notificationCenter->setDelegate(this);
    switchStoreNotSavedObservation_ = env_.notifications->addObserver(
        QString::fromLatin1(DataStack::kSwitchStoreNotSavedNotification), this,
        [this, weakSelf](const Notification& notification) {
            // Sent from inside the save: told once that is over.
            env_.scheduler->post([weakSelf, info = notification.userInfo] {
                if (weakSelf)
                    weakSelf->tellSwitchesNotSaved(info.value(QStringLiteral("folder")).toString(),
                                                   info.value(QStringLiteral("reason")).toString());
            });
        });
    switchItemChangedObservation_ = env_.notifications->addObserver(
        QString::fromLatin1(DataStack::kSwitchItemChangedNotification), this, [this, weakSelf](const Notification&) {
            // Posted while a row of the panel handles a click: the panel is
            // replaced once that click is over.
            env_.scheduler->post([weakSelf] {
                if (weakSelf)
                    weakSelf->rebuildSwitchContainer();
            });
        });
    // The helper client reads the bundled helper and asks the installed one
    // for its version: it waits until the icon is up, unless a switch needs it sooner.
    env_.scheduler->after(kHelperClientDelay, [weakSelf] {
        if (weakSelf)
            weakSelf->helperClient();
    });
    configureUpdater();
}

void AppDelegate::launchSettled() {
    if (launchSettled_)
        return;
    launchSettled_ = true;
    // Changes the last quit could not store wait in journals beside their
    // domains: those of the domains this application writes are taken up.
    // Anything else in the folder is another program's, or nobody's.
    env_.preferences->takeUpJournals({env_.standardDefaults->domainName(),
                                      QString::fromLatin1(PreferencesStore::kGlobalDomain),
                                      QStringLiteral("com.apple.finder"), QStringLiteral("com.apple.dock"),
                                      QStringLiteral("com.apple.WindowManager")},
                                     {QStringLiteral("com.apple.notificationcenterui")});
    if (services_.followDesktop)
        services_.followDesktop();
    // Asking connects to the notification server.
    if (services_.notificationCenter)
        services_.notificationCenter->requestAuthorization(
            UserNotificationCenter::alert | UserNotificationCenter::sound | UserNotificationCenter::badge, nullptr);
}

void AppDelegate::loadStore() {
    if (storeLoadStarted_)
        return;
    storeLoadStarted_ = true;
    QPointer<AppDelegate> weakSelf(this);
    if (services_.loadStore)
        services_.loadStore([weakSelf](const std::optional<QString>& error) {
            if (weakSelf)
                weakSelf->storeDidLoad(error);
        });
    else
        storeDidLoad(QStringLiteral("No switch store"));
}

void AppDelegate::storeDidLoad(const std::optional<QString>& error) {
    const bool panelMadeBefore = switchContainerView_ != nullptr;
    if (!boolValue(*env_.standardDefaults, DefaultsKey::firstLaunch)) {
        // No status item to wait for.
        QPointer<AppDelegate> weakSelf(this);
        env_.scheduler->post([weakSelf] {
            if (weakSelf)
                weakSelf->launchSettled();
        });
    }
    if (error) {
        // Without its store the application still runs on the catalogue's
        // defaults: the icon comes first, then what failed.
        QPointer<AppDelegate> weakSelf(this);
        env_.scheduler->post([weakSelf, message = *error] {
            if (weakSelf)
                weakSelf->services_.alerts->runModal(
                    Alert{QStringLiteral("Loading Error"), message, AlertStyle::critical, {QStringLiteral("OK")}});
        });
    }
    if (const auto keptAt = services_.damagedStoreKeptAt ? services_.damagedStoreKeptAt() : std::nullopt) {
        // Told once: the damaged file is out of the way, so the next start finds a sound store.
        QPointer<AppDelegate> weakSelf(this);
        env_.scheduler->post([weakSelf, keptAt] {
            if (weakSelf)
                weakSelf->tellStoreWasMadeAnew(*keptAt);
        });
    }
    if (boolValue(*env_.standardDefaults, DefaultsKey::firstLaunch)) {
        // A panel made while the store was still busy shows its rows now.
        if (panelMadeBefore)
            switchContainerView_->reload();
        const QStringList added = services_.newSwitchNames ? services_.newSwitchNames() : QStringList();
        if (!added.isEmpty()) {
            QPointer<AppDelegate> weakSelf(this);
            env_.scheduler->after(1000ms, [weakSelf] {
                if (weakSelf)
                    weakSelf->showNewToggles();
            });
        }
        return;
    }
    showWelcome();
    setBoolValue(*env_.standardDefaults, DefaultsKey::firstLaunch, true);
}

void AppDelegate::tellPreferencesNotSaved(const QString& folder, const QString& reason) {
    // Once a session: every later change fails the same way.
    if (toldPreferencesNotSaved_)
        return;
    toldPreferencesNotSaved_ = true;
    const Localization& texts = *env_.localization;
    services_.alerts->runModal(
        Alert{texts.localized(QStringLiteral("preferences-not-saved-title")),
              texts.localizedFormat(QStringLiteral("preferences-not-saved-message"), {folder, reason}),
              AlertStyle::warning,
              {texts.localized(QStringLiteral("common.ok"))}});
}

void AppDelegate::tellSwitchesNotSaved(const QString& folder, const QString& reason) {
    // Once a session: every later change fails the same way.
    if (toldSwitchesNotSaved_)
        return;
    toldSwitchesNotSaved_ = true;
    const Localization& texts = *env_.localization;
    services_.alerts->runModal(Alert{texts.localized(QStringLiteral("store.not-saved-title")),
                                     texts.localizedFormat(QStringLiteral("store.not-saved-message"), {folder, reason}),
                                     AlertStyle::warning,
                                     {texts.localized(QStringLiteral("common.ok"))}});
}

void AppDelegate::tellStoreWasMadeAnew(const QString& keptAt) {
    const Localization& texts = *env_.localization;
    services_.alerts->runModal(Alert{texts.localized(QStringLiteral("store.made-anew-title")),
                                     texts.localizedFormat(QStringLiteral("store.made-anew-message"), {keptAt}),
                                     AlertStyle::warning,
                                     {texts.localized(QStringLiteral("common.ok"))}});
}

SwitchPanel* AppDelegate::switchContainerView() {
    if (!switchContainerView_ && services_.makePanel) {
        switchContainerView_ = services_.makePanel();
        switchContainerWidget_ = switchContainerView_ ? switchContainerView_->view() : nullptr;
    }
    return switchContainerView_;
}

void AppDelegate::makeStatusItem() {
    statusItem_ = services_.statusItemHost->makeStatusItem();
    statusItem_->setMenuDelegate(this);
    // The icon is drawn in the colour scheme's ink: a tray is light or dark with it.
    connect(&Appearance::current(), &Appearance::changed, this, &AppDelegate::updateMenuBarIcon);
}

void AppDelegate::setUpStatusItem() {
    const bool made = !statusItem_;
    if (made)
        makeStatusItem();
    updateMenuBarIcon();
    QPointer<AppDelegate> weakSelf(this);
    if (made) {
        // The icon shows first: its panel and the rest of launch wait for its
        // first paint. A menu opened before then attaches the panel itself.
        statusItem_->whenIconShown([weakSelf] {
            if (!weakSelf)
                return;
            weakSelf->loadStore();
            if (!weakSelf)
                return;
            weakSelf->attachPanel();
            weakSelf->launchSettled();
        });
    } else {
        attachPanel();
    }
    env_.scheduler->after(1000ms, [weakSelf] {
        if (weakSelf && weakSelf->statusItem_ && weakSelf->services_.checkNotchWarning)
            weakSelf->services_.checkNotchWarning(*weakSelf->statusItem_);
    });
}

void AppDelegate::attachPanel() {
    auto* panel = switchContainerView();
    if (!statusItem_ || !panel)
        return;
    if (statusItem_->menuView() != panel->view())
        statusItem_->setMenuView(panel->view());
    panel->reload();
}

void AppDelegate::updateMenuBarIcon() {
    if (!statusItem_ || !statusItem_->hasButton())
        return;
    QString name = stringValue(*env_.standardDefaults, DefaultsKey::menuBarIconName).value_or(QString());
    auto image = LayerImage::named(name);
    if (!image) {
        name = QStringLiteral("menuBarIcon1");
        image = LayerImage::named(name);
    }
    const QColor ink = Appearance::current().isDark() ? QColor(Qt::white) : QColor(28, 28, 30);
    statusItem_->setImage(image ? QIcon(QPixmap::fromImage(LayerImage::tinted(*image, ink))) : QIcon(), name);
}

void AppDelegate::activate(QWidget* window) {
    // Linux has no accessory applications: bringing the window forward is all
    // that activating the application means here.
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::showWelcome() {
    if (!welcomeWindowController_ && services_.makeWelcomeWindow)
        welcomeWindowController_ = services_.makeWelcomeWindow(*this);
    if (!welcomeWindowController_) {
        // Without a welcome window the user must still get the tray icon.
        logError(QStringLiteral("The welcome window could not be made"));
        setUpStatusItem();
        return;
    }
    resizeWindowContent(welcomeWindowController_, 400, 371);
    centerWindow(welcomeWindowController_);
    activate(welcomeWindowController_);
}

QWidget* AppDelegate::viewControllerForIdentifier(WelcomePageController&, const QString& identifier) {
    return welcomePageController(identifier);
}

QStringList AppDelegate::pageIdentifiers() {
    return services_.welcomePageIdentifiers ? services_.welcomePageIdentifiers() : QStringList();
}

void AppDelegate::welcomeWindowWillClose(WelcomePageController&) {
    // Closing the welcome is what brings the status item on a first launch.
    setUpStatusItem();
}

QWidget* AppDelegate::welcomePageController(const QString& identifier) {
    return services_.welcomePageController ? services_.welcomePageController(identifier) : nullptr;
}

void AppDelegate::showNewToggles() {
    if (!newTogglesWindowController_ && services_.makeNewTogglesWindow) {
        const QStringList added = services_.newSwitchNames ? services_.newSwitchNames() : QStringList();
        QPointer<AppDelegate> weakSelf(this);
        newTogglesWindowController_ = services_.makeNewTogglesWindow(added, [weakSelf](bool enabledNewToggles) {
            if (weakSelf)
                weakSelf->newTogglesDone(enabledNewToggles);
        });
    }
    if (!newTogglesWindowController_) {
        logError(QStringLiteral("The new-toggles window could not be made"));
        return;
    }
    centerWindow(newTogglesWindowController_);
    activate(newTogglesWindowController_);
}

void AppDelegate::newTogglesDone(bool enabledNewToggles) {
    if (QWidget* window = newTogglesWindowController_.data()) {
        window->close();
        newTogglesWindowController_ = nullptr;
        window->deleteLater();
    }
    // The window is gone first, so the panel opens onto the switch just turned on.
    if (enabledNewToggles)
        popUpStatusMenu();
}

void AppDelegate::showPreferences(const PreferencesTab& tab) {
    selectedTab_ = tab;
    // Asked for before the icon's first paint (a second launch): the window lists the store's switches.
    loadStore();
    if (!preferencesWindowController_ && services_.makePreferencesWindow)
        preferencesWindowController_ = services_.makePreferencesWindow();
    // The window centres itself when it first shows.
    if (preferencesWindowController_)
        preferencesWindowController_->showTab(tab);
    else
        logError(QStringLiteral("No preferences window to show"));
    if (statusItem_)
        statusItem_->cancelTracking();
    if (preferencesWindowController_)
        activate(preferencesWindowController_->window());
}

void AppDelegate::popUpStatusMenu(std::function<void()> completion) {
    if (!statusItem_ || !statusItem_->hasButton())
        return;
    const auto frame = statusItem_->buttonFrame();
    statusItem_->setHighlighted(true);
    popUpCompletion_ = std::move(completion);
    popUpPending_ = true;
    statusItem_->popUpMenu(QPoint(0, (frame ? frame->height() : 0) + 5));
}

void AppDelegate::menuWillOpen() {
    env_.analytics->trackEvent(QStringLiteral("Click Status Item"));
    // A store that could not be opened is tried again before the panel shows.
    env_.notifications->post(QString::fromLatin1(DataStack::kSwitchPanelWillOpenNotification));
    // Opened before the icon's first paint: the panel needs the store now.
    loadStore();
    if (statusItem_ && !statusItem_->menuView())
        attachPanel();
    // Re-reading starts script children, whose fork would hold the first
    // paint up: it waits for the panel's first paint, or the fallback delay
    // where nothing paints it.
    refreshAfterPaint_ = true;
    if (switchContainerWidget_)
        switchContainerWidget_->installEventFilter(this);
    QPointer<AppDelegate> weakSelf(this);
    env_.scheduler->after(kRefreshFallbackDelay, [weakSelf] {
        if (weakSelf)
            weakSelf->refreshAfterOpen();
    });
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == switchContainerWidget_.data() && refreshAfterPaint_) {
        QPointer<AppDelegate> weakSelf(this);
        env_.scheduler->post([weakSelf] {
            if (weakSelf)
                weakSelf->refreshAfterOpen();
        });
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::refreshAfterOpen() {
    if (!refreshAfterPaint_)
        return;
    refreshAfterPaint_ = false;
    if (switchContainerWidget_)
        switchContainerWidget_->removeEventFilter(this);
    refreshVisibleSwitches();
}

void AppDelegate::refreshVisibleSwitches() {
    auto* panel = switchContainerView();
    if (!panel)
        return;
    for (SwitchItem* item : panel->rowSwitches()) {
        if (!item)
            continue;
        item->setState(item->currentState());
        item->needsStateUpdateSubject->send(false);
    }
}

void AppDelegate::menuDidClose() {
    if (services_.expandedSection && services_.expandedSection()) {
        services_.setExpandedSection(std::nullopt);
        if (auto* panel = switchContainerView())
            panel->reload();
    }
    installHelperAfterMenuClose();
    if (popUpPending_) {
        // The menu that popUpStatusMenu opened has closed: one second later the
        // highlight goes and the caller hears of it.
        popUpPending_ = false;
        auto completion = std::exchange(popUpCompletion_, nullptr);
        QPointer<AppDelegate> weakSelf(this);
        env_.scheduler->after(1000ms, [weakSelf, completion] {
            if (!weakSelf)
                return;
            if (weakSelf->statusItem_)
                weakSelf->statusItem_->setHighlighted(false);
            if (completion)
                completion();
        });
    }
}

void AppDelegate::installHelperAfterMenuClose() {
    if (!installPrivilegedHelperAfterClose)
        return;
    installPrivilegedHelperAfterClose = false;
    QPointer<AppDelegate> weakSelf(this);
    env_.scheduler->after(500ms, [weakSelf] {
        if (weakSelf)
            weakSelf->installHelper();
    });
}

HelperInstaller* AppDelegate::helperClient() const {
    if (!helperClientMade_ && services_.createPrivilegedHelperManager) {
        helperClientMade_ = true;
        services_.createPrivilegedHelperManager();
    }
    return env_.find<HelperInstaller>();
}

bool AppDelegate::helperIsInstalled() const {
    auto* installer = helperClient();
    return installer && installer->helperIsInstalled();
}

void AppDelegate::installAfterPanelCloses() {
    installPrivilegedHelperAfterClose = true;
    cancelTracking();
    // Asked with no panel open (a shortcut), or one that closed without
    // saying so: no close is coming to start the installation.
    if (installPrivilegedHelperAfterClose && !(statusItem_ && statusItem_->isMenuOpen()))
        installHelperAfterMenuClose();
}

void AppDelegate::cancelTracking() {
    if (statusItem_)
        statusItem_->cancelTracking();
}

void AppDelegate::installHelper() {
    auto* installer = helperClient();
    if (!installer) {
        showHelperInstallFailure(std::nullopt);
        return;
    }
    // One authentication at a time: a second request while the dialog is open adds nothing.
    if (installingHelper_)
        return;
    installingHelper_ = true;
    QPointer<AppDelegate> weakSelf(this);
    installer->blessHelper([weakSelf](const HelperInstaller::BlessResult& result) {
        if (weakSelf)
            weakSelf->helperBlessed(result);
    });
}

void AppDelegate::helperBlessed(const HelperInstaller::BlessResult& result) {
    installingHelper_ = false;
    if (result.error) {
        showHelperInstallFailure(result.error);
        return;
    }
    auto* installer = env_.find<HelperInstaller>();
    if (!result.installed || !installer) {
        showHelperInstallFailure(std::nullopt);
        return;
    }
    installer->setHelperIsInstalled(true);
    services_.alerts->runModal(Alert{localized("install-helper-succeed-title"),
                                     localized("install-helper-succeed-message"),
                                     AlertStyle::informational,
                                     {localized("ok")}});
}

void AppDelegate::showHelperInstallFailure(const std::optional<QString>& error) {
    services_.alerts->runModal(Alert{localized("install-helper-failed-title"),
                                     localized("install-helper-failed-message") + QStringLiteral("\n\n") +
                                         error.value_or(QStringLiteral("Unknown Error")),
                                     AlertStyle::critical,
                                     {localized("ok")}});
}

void AppDelegate::showDisableSleepPrompt() {
    if (boolValue(*env_.standardDefaults, DefaultsKey::dontPromptForDisableSleep))
        return;
    const int response =
        services_.alerts->runModal(Alert{localized("keep-awake.disable-sleep-title"),
                                         localized("keep-awake.disable-sleep-description"),
                                         AlertStyle::warning,
                                         {localized("common.ok"), localized("common.dont-prompt-next-time")}});
    if (response == AlertPresenter::kFirstButtonReturn + 1)
        setBoolValue(*env_.standardDefaults, DefaultsKey::dontPromptForDisableSleep, true);
}

void AppDelegate::rebuildSwitchContainer() {
    if (!services_.makePanel)
        return;
    // The old panel may be in the middle of the click that caused this: it goes later.
    if (switchContainerWidget_)
        switchContainerWidget_->deleteLater();
    switchContainerView_ = services_.makePanel();
    switchContainerWidget_ = switchContainerView_ ? switchContainerView_->view() : nullptr;
    if (statusItem_)
        statusItem_->setMenuView(switchContainerWidget_);
    if (switchContainerView_)
        switchContainerView_->reload();
}

void AppDelegate::didReceiveNotificationResponse(const QString& requestIdentifier, const QString&,
                                                 const std::function<void()>& completionHandler) {
    handleNotificationResponse(requestIdentifier, completionHandler);
}

void AppDelegate::handleNotificationResponse(const QString& requestIdentifier,
                                             const std::function<void()>& completionHandler) {
    if (requestIdentifier == QLatin1String(kKeepAwakeNotificationIdentifier))
        showDisableSleepPrompt();
    if (completionHandler)
        completionHandler();
}

void AppDelegate::terminate() {
    if (applicationShouldTerminate() && services_.quit)
        services_.quit();
}

bool AppDelegate::applicationShouldHandleReopen() {
    showPreferences(PreferencesTab::general());
    if (statusItem_ && services_.checkNotchWarning)
        services_.checkNotchWarning(*statusItem_);
    return true;
}

void AppDelegate::configureUpdater() {
    if (!services_.updater)
        return;
    Updater& updater = *services_.updater;
    updater.userAgent = QStringLiteral("ZelVarnis ") +
                        env_.bundle->infoString(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("0"));
    updater.updateCheckInterval = std::chrono::seconds(86400);
    QPointer<AppDelegate> weakSelf(this);
    updater.feedURLString = [weakSelf] { return weakSelf ? weakSelf->feedURLString() : QString(); };
    updater.onResult = [weakSelf](const UpdateCheckResult& result, bool userInitiated) {
        if (weakSelf)
            weakSelf->tellUpdateResult(result, userInitiated);
    };
    updater.startBackgroundChecks();
}

QString AppDelegate::feedURLString() const {
    // The feed's host is a setting; anything that is not a web address falls back to ours.
    QString base = env_.standardDefaults->stringForKey(QString::fromLatin1(kFeedBaseKey)).value_or(QString());
    const QUrl baseURL(base);
    if (!baseURL.isValid() || (baseURL.scheme() != QLatin1String("https") && baseURL.scheme() != QLatin1String("http")))
        base = QString::fromLatin1(kDefaultFeedBase);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QString address = base + QString::fromLatin1(kFeedName);
    if (env_.standardDefaults->boolForKey(QString::fromLatin1(kBetaUpdatesKey)))
        address += QStringLiteral("?beta=1");
    return address;
}

void AppDelegate::tellUpdateResult(const UpdateCheckResult& result, bool userInitiated) {
    using Outcome = UpdateCheckResult::Outcome;
    if (result.outcome == Outcome::updateAvailable) {
        // The feed is outside input: the version shows only its plain
        // characters and the address only as an encoded web address.
        const auto& item = *result.item;
        QString version = item.shortVersion;
        version.remove(QRegularExpression(QStringLiteral("[^0-9A-Za-z.+ -]")));
        const QUrl info(item.infoURL);
        // Only an https address: the feed is not signed.
        const QString address =
            info.isValid() && info.scheme() == QLatin1String("https") ? QString::fromUtf8(info.toEncoded()) : QString();
        services_.alerts->runModal(Alert{
            localized("update.available.title"),
            env_.localization->localizedFormat(QStringLiteral("update.available.message-%@-%@"), {version, address}),
            AlertStyle::informational,
            {localized("common.ok")}});
        return;
    }
    if (!userInitiated)
        return; // background checks speak only of new versions
    if (result.outcome == Outcome::upToDate)
        services_.alerts->runModal(Alert{localized("update.up-to-date.title"),
                                         localized("update.up-to-date.message"),
                                         AlertStyle::informational,
                                         {localized("common.ok")}});
    else
        services_.alerts->runModal(
            Alert{localized("update.failed.title"), result.error, AlertStyle::warning, {localized("common.ok")}});
}

void AppDelegate::onCheckUpdate() {
    if (services_.updater)
        services_.updater->checkForUpdates();
}

void AppDelegate::onFeedback() {
    composeFeedbackMail(env_, env_.require<Workspace>());
}

QWidget* AppDelegate::welcomeWindow() const {
    return welcomeWindowController_;
}
QWidget* AppDelegate::preferencesWindow() const {
    return preferencesWindowController_ ? preferencesWindowController_->window() : nullptr;
}
QWidget* AppDelegate::newTogglesWindow() const {
    return newTogglesWindowController_;
}
} // namespace zv
