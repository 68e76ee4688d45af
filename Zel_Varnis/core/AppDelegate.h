#pragma once

#include "Zel_Varnis/core/HelperInstallGate.h"
#include "Zel_Varnis/core/HelperInstaller.h"
#include "Zel_Varnis/core/PreferencesOpener.h"
#include "Zel_Varnis/core/PreferencesTab.h"
#include "Zel_Varnis/core/PreferencesWindow.h"
#include "Zel_Varnis/core/StatusMenuControl.h"
#include "Zel_Varnis/core/WelcomePageControllerDelegate.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/foundation/Cancellable.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zv {

struct Environment;
class AlertPresenter;
class SwitchPanel;
class Updater;
struct UpdateCheckResult;

// The application's spine: starts the services in order, loads the switch
// store, chooses between the first-launch welcome and the normal start, owns
// the status item whose menu is the switch panel, answers the menu's open and
// close, installs the privileged helper when a switch asked for it, and opens
// the application's windows. While it lives it is the environment's
// HelperInstallGate, StatusMenuControl and PreferencesOpener.
class AppDelegate final : public QObject,
                          public StatusMenuDelegate,
                          public UserNotificationCenterDelegate,
                          public HelperInstallGate,
                          public StatusMenuControl,
                          public PreferencesOpener,
                          public WelcomePageControllerDelegate {
    Q_OBJECT
public:
    using StoreCompletion = std::function<void(const std::optional<QString>& error)>;

    // What the delegate works with besides the environment. Everything may be
    // absent except the status item host, the alert presenter and makePanel.
    struct Services {
        StatusItemHost* statusItemHost = nullptr;
        AlertPresenter* alerts = nullptr;
        UserNotificationCenter* notificationCenter = nullptr;
        Updater* updater = nullptr;
        // Loads the store: the completion runs after the catalogue merge when
        // the store loaded (later, when another program held it).
        std::function<void(const StoreCompletion&)> loadStore;
        // Where a damaged store was kept when this run made it anew.
        std::function<std::optional<QString>()> damagedStoreKeptAt;
        // The class names the last catalogue merge added.
        std::function<QStringList()> newSwitchNames;
        std::function<std::optional<int>()> expandedSection;
        std::function<void(std::optional<int>)> setExpandedSection;
        // A new panel; deleting its view deletes it.
        std::function<SwitchPanel*()> makePanel;
        // The notch check on the status item.
        std::function<void(StatusItem&)> checkNotchWarning;
        // Creates the privileged helper client (it provides a HelperInstaller).
        std::function<void()> createPrivilegedHelperManager;
        // The welcome window for the delegate, or nothing when it cannot be made.
        std::function<QWidget*(WelcomePageControllerDelegate&)> makeWelcomeWindow;
        // The welcome pages: their identifiers in order, and a new page for one.
        std::function<QStringList()> welcomePageIdentifiers;
        std::function<QWidget*(const QString& identifier)> welcomePageController;
        // The window listing the switches an update added; "done" hands back
        // whether the last toggle set there was on.
        std::function<QWidget*(const QStringList& newSwitchNames, std::function<void(bool enabledNewToggles)> done)>
            makeNewTogglesWindow;
        // Opens a web or mail address in the user's application for it.
        std::function<bool(const QUrl&)> openURL;
        // Ends the application's event loop.
        std::function<void()> quit;
        // Makes the preferences window, once; kept for the rest of the run.
        std::function<std::unique_ptr<PreferencesWindow>()> makePreferencesWindow;
        // Starts following the desktop's settings; called once, when the status
        // item is on screen or launch has settled without one.
        std::function<void()> followDesktop;
    };

    static constexpr const char* kKeepAwakeNotificationIdentifier = "KeepAwakeSwitch";
    static constexpr const char* kBetaUpdatesKey = "enable-beta-updates";
    static constexpr const char* kFeedBaseKey = "update-feed-base-url";
    static constexpr const char* kDefaultFeedBase = "https://mornvale.studio/api/release_manager/";
    static constexpr const char* kAnalyticsSecretKey = "analytics-app-secret";
    static constexpr const char* kFeedName = "studio.mornvale.ZelVarnis.xml";
    static constexpr std::chrono::milliseconds kHelperClientDelay{1000};
    static constexpr std::chrono::milliseconds kRefreshFallbackDelay{100};

    AppDelegate(Environment& env, Services services);
    ~AppDelegate() override;

    // The delegate of this process, while one exists (the panel's bottom bar reaches it so).
    static AppDelegate* shared();

    // Application events.
    void applicationDidFinishLaunching() { launch(); }
    bool applicationShouldTerminate() { return true; }
    // Quits at once: nothing delays termination.
    void terminate();
    bool applicationShouldHandleReopen();
    void launch();

    // StatusMenuDelegate
    // The panel shows at once with the states last known; its rows re-read
    // their switches once it has painted (or after kRefreshFallbackDelay).
    void menuWillOpen() override;
    void menuDidClose() override;
    // UserNotificationCenterDelegate
    void didReceiveNotificationResponse(const QString& requestIdentifier, const QString& actionIdentifier,
                                        const std::function<void()>& completionHandler) override;
    // HelperInstallGate: what switches ask before they use the helper.
    bool helperIsInstalled() const override;
    void installAfterPanelCloses() override;
    // StatusMenuControl: switches close the open panel before they act.
    void cancelTracking() override;

    // WelcomePageControllerDelegate
    QWidget* viewControllerForIdentifier(WelcomePageController& controller, const QString& identifier) override;
    QStringList pageIdentifiers() override;
    void welcomeWindowWillClose(WelcomePageController& controller) override;
    QWidget* welcomePageController(const QString& identifier);

    void loadStore();
    void storeDidLoad(const std::optional<QString>& error);
    void setUpStatusItem();
    void updateMenuBarIcon();
    void showPreferences(const PreferencesTab& tab) override;
    void showNewToggles();
    void showWelcome();
    void popUpStatusMenu(std::function<void()> completion = nullptr);
    void showDisableSleepPrompt();
    // Starts the installation; its outcome is told when the authentication is over.
    void installHelper();
    void refreshVisibleSwitches();
    void rebuildSwitchContainer();
    void handleNotificationResponse(const QString& requestIdentifier, const std::function<void()>& completionHandler);
    void configureUpdater();
    QString feedURLString() const;
    void onCheckUpdate();
    void onFeedback();
    bool validateMenuItem() const { return true; }

    StatusItem* statusItem() const { return statusItem_.get(); }
    SwitchPanel* switchContainerView();
    bool installPrivilegedHelperAfterClose = false;

    // The windows while they exist.
    QWidget* welcomeWindow() const;
    QWidget* preferencesWindow() const;
    QWidget* newTogglesWindow() const;
    // The pane the preferences window shows and its selected toolbar item.
    std::optional<PreferencesTab> selectedPreferencesTab() const { return selectedTab_; }

private:
    void makeStatusItem();
    // Makes the panel when there is none and puts it in the status item's menu.
    void attachPanel();
    // The rest of launch, once the icon is on screen: nothing here may hold it up.
    void launchSettled();
    void installHelperAfterMenuClose();
    void newTogglesDone(bool enabledNewToggles);
    void helperBlessed(const HelperInstaller::BlessResult& result);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void refreshAfterOpen();
    // The helper client, made now when launch has not made it yet.
    HelperInstaller* helperClient() const;
    void showHelperInstallFailure(const std::optional<QString>& error);
    void tellUpdateResult(const UpdateCheckResult& result, bool userInitiated);
    void activate(QWidget* window);
    void tellStoreWasMadeAnew(const QString& keptAt);
    void tellPreferencesNotSaved(const QString& folder, const QString& reason);
    void tellSwitchesNotSaved(const QString& folder, const QString& reason);
    QString localized(const char* key) const;

    Environment& env_;
    Services services_;
    std::unique_ptr<StatusItem> statusItem_;
    SwitchPanel* switchContainerView_ = nullptr;
    QPointer<QWidget> switchContainerWidget_;
    QPointer<QWidget> welcomeWindowController_;
    std::unique_ptr<PreferencesWindow> preferencesWindowController_;
    QPointer<QWidget> newTogglesWindowController_;
    std::optional<PreferencesTab> selectedTab_;
    bool launchSettled_ = false;
    bool storeLoadStarted_ = false;
    bool toldPreferencesNotSaved_ = false;
    bool toldSwitchesNotSaved_ = false;
    std::function<void()> popUpCompletion_;
    bool popUpPending_ = false;
    bool installingHelper_ = false;
    mutable bool helperClientMade_ = false;
    bool refreshAfterPaint_ = false;
    Cancellable switchItemChangedObservation_;
    Cancellable switchStoreNotSavedObservation_;
};

} // namespace zv
