/*
 * Builds the Linux implementations of the desktop services, keeps them together in one
 * heap-allocated Owned aggregate, and registers each one with the Environment under the interface
 * callers ask for. Display modes, desktop settings and the night light service are created only
 * when something first requests them. The settings bridge and the colour scheme sync start only
 * when followDesktopSettings or followDesktopColorScheme is called, and each starts at most once.
 * The destructor body replaces every registration with a null pointer before owned_, and with it
 * every service, is destroyed, so the environment is left holding no dangling pointers.
 */
#include "platform/desktop/DesktopFacilities.h"

#include "platform/Environment.h"
#include "platform/desktop/AppearanceSync.h"
#include "platform/desktop/SimulatedControlCenter.h"
#include "platform/desktop/SimulatedPermissions.h"
#include "platform/desktop/SoundPlayer.h"
#include "platform/desktop/TouchBarPresenter.h"
#include "platform/desktop/linux/ClipboardPasteboard.h"
#include "platform/desktop/linux/DBusDistributedNotificationCenter.h"
#include "platform/desktop/linux/DBusUserNotificationCenter.h"
#include "platform/desktop/linux/FreedesktopDesktopActions.h"
#include "platform/desktop/linux/LinuxWorkspace.h"
#include "platform/desktop/linux/MessageBoxAlertPresenter.h"
#include "platform/desktop/linux/PlasmaColorSchemeWriter.h"
#include "platform/desktop/linux/PortalColorScheme.h"
#include "platform/desktop/linux/StatusItemHost.h"
#include "platform/desktop/linux/WindowActivation.h"
#include "platform/desktop/linux/X11KeyboardBlocker.h"
#include "platform/desktop/linux/X11ScreenPower.h"
#include "platform/devices/DisplayModeSource.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"
#include "platform/ipc/linux/SessionBus.h"
#include "platform/settings/SettingsBridge.h"
#include "platform/settings/linux/GnomeColourDaemon.h"
#include "platform/settings/linux/LinuxDesktopSettings.h"
#include "platform/system/linux/SysfsPowerSource.h"

#include <QCursor>
#include <QDBusConnection>
#include <optional>

namespace zv {
namespace {

// Only the scheduler is set here. The other Setup fields keep their defaults, so
// FreedesktopDesktopActions fills in the XDG application folders itself.
FreedesktopDesktopActions::Setup desktopActionsSetup(Environment& env) {
    FreedesktopDesktopActions::Setup setup;
    setup.scheduler = env.scheduler;
    return setup;
}

} // namespace

// Members are built in declaration order and destroyed in reverse. distributedNotifications is
// therefore constructed before controlCenter receives its address, and settingsBridge is destroyed
// before the desktopSettings it reads. Members missing from the initializer list are
// default-constructed.
struct DesktopFacilities::Owned {
    // The simulated control center starts from the pointer's current screen position.
    explicit Owned(Environment& env)
        : permissions(SimulatedPermissions::defaultPath()), sounds(*env.bundle, *env.processes),
          desktopActions(*env.processes, desktopActionsSetup(env)),
          controlCenter(*env.preferences, *env.system, &distributedNotifications, QCursor::pos()),
          powerSource(*env.scheduler), activation(*env.scheduler), statusItemHost(*env.scheduler) {}
    // The desktop's real colour scheme behind the simulated "AppleInterfaceStyle".
    struct ColorSchemeSync {
        // portal and plasma are declared before sync, so they exist when sync takes their
        // addresses and are destroyed after it.
        explicit ColorSchemeSync(Environment& env)
            : portal(SessionBus::connection()), plasma(*env.processes, PlasmaColorSchemeWriter::findTool()),
              sync(*env.preferences, &portal, {&plasma}) {}
        PortalColorScheme portal;
        PlasmaColorSchemeWriter plasma;
        AppearanceSync sync;
    };
    LinuxWorkspace workspace;
    ClipboardPasteboard pasteboard;
    MessageBoxAlertPresenter alerts;
    SimulatedPermissions permissions;
    X11KeyboardBlocker keyboard;
    TouchBarPresenter touchBar;
    SoundPlayer sounds;
    FreedesktopDesktopActions desktopActions;
    std::unique_ptr<DisplayModeSource> displayModes; // made on first use
    DBusDistributedNotificationCenter distributedNotifications;
    SimulatedControlCenter controlCenter;
    SysfsPowerSource powerSource;
    WindowActivation activation;
    DesktopStatusItemHost statusItemHost;
    DBusUserNotificationCenter notificationCenter;
    X11ScreenPower screenPower;
    std::optional<ColorSchemeSync> colorSchemeSync;
    std::optional<LinuxDesktopSettings> desktopSettings; // made on first use
    std::optional<GnomeColourDaemon> colourDaemon;       // made on first use
    std::unique_ptr<SettingsBridge> settingsBridge;      // declared after the settings it uses
};

// Owned lives behind a unique_ptr, so the addresses handed to the environment stay fixed for the
// lifetime of this object.
DesktopFacilities::DesktopFacilities(Environment& environment)
    : environment_(environment), owned_(std::make_unique<Owned>(environment)) {
    Owned& o = *owned_;
    environment_.provide<Workspace>(&o.workspace);
    environment_.provide<Pasteboard>(&o.pasteboard);
    environment_.provide<AlertPresenter>(&o.alerts);
    environment_.provide<ApplicationActivation>(&o.activation);
    environment_.provide<AccessPermissions>(&o.permissions);
    environment_.provide<KeyboardBlocker>(&o.keyboard);
    environment_.provide<TouchBarPresenter>(&o.touchBar);
    environment_.provide<SoundPlayer>(&o.sounds);
    environment_.provide<DesktopActions>(&o.desktopActions);
    // RandR and the desktop's settings services are reached only when a switch or the bridge asks.
    environment_.provideOnFirstUse<DisplayModeSource>([this] {
        owned_->displayModes = DisplayModeSource::createForPlatform(*environment_.scheduler);
        return owned_->displayModes.get();
    });
    environment_.provide<DistributedNotificationCenter>(&o.distributedNotifications);
    environment_.provide<ControlCenter>(&o.controlCenter);
    // One object serves two interfaces: it is registered as the ControlCenter and also as the
    // source of pointer events.
    environment_.provide<PointerEvents>(&o.controlCenter);
    environment_.provide<PowerSource>(&o.powerSource);
    environment_.provide<StatusItemHost>(&o.statusItemHost);
    environment_.provide<UserNotificationCenter>(&o.notificationCenter);
    environment_.provide<ScreenPower>(&o.screenPower);
    environment_.provideOnFirstUse<DesktopSettings>(
        [this] { return &owned_->desktopSettings.emplace(*environment_.scheduler); });
    environment_.provideOnFirstUse<NightLightService>(
        [this] { return &owned_->colourDaemon.emplace(SessionBus::connection()); });
}

// Safe to call repeatedly: once a bridge exists, later calls return at once. When no desktop
// session is found, nothing is stored, so every later call checks the variable again and logs
// again.
void DesktopFacilities::followDesktopSettings() {
    Owned& o = *owned_;
    if (o.settingsBridge)
        return;
    // Only a desktop session has settings worth following; a bare X server or
    // CI keeps the simulated keys alone instead of taking GSettings' defaults.
    if (qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP")) {
        logInfo(QStringLiteral("No desktop session (XDG_CURRENT_DESKTOP is empty): desktop settings stay simulated"));
        return;
    }
    // Requiring DesktopSettings runs its first-use factory from the constructor, which creates the
    // LinuxDesktopSettings that the bridge then reads.
    o.settingsBridge = std::make_unique<SettingsBridge>(*environment_.preferences,
                                                        environment_.require<DesktopSettings>(), bridgeTable());
    o.settingsBridge->start();
}

// The first call builds the portal reader and the Plasma writer and starts syncing. Later calls
// find the optional already filled and do nothing.
void DesktopFacilities::followDesktopColorScheme() {
    if (!owned_->colorSchemeSync)
        owned_->colorSchemeSync.emplace(environment_).sync.start();
}

// Runs before owned_ destroys the services. Each registration, including the lazily created ones,
// is overwritten with null.
DesktopFacilities::~DesktopFacilities() {
    environment_.provide<Workspace>(static_cast<Workspace*>(nullptr));
    environment_.provide<Pasteboard>(static_cast<Pasteboard*>(nullptr));
    environment_.provide<AlertPresenter>(static_cast<AlertPresenter*>(nullptr));
    environment_.provide<ApplicationActivation>(static_cast<ApplicationActivation*>(nullptr));
    environment_.provide<AccessPermissions>(static_cast<AccessPermissions*>(nullptr));
    environment_.provide<KeyboardBlocker>(static_cast<KeyboardBlocker*>(nullptr));
    environment_.provide<TouchBarPresenter>(static_cast<TouchBarPresenter*>(nullptr));
    environment_.provide<SoundPlayer>(static_cast<SoundPlayer*>(nullptr));
    environment_.provide<DesktopActions>(static_cast<DesktopActions*>(nullptr));
    environment_.provide<DisplayModeSource>(static_cast<DisplayModeSource*>(nullptr));
    environment_.provide<DistributedNotificationCenter>(static_cast<DistributedNotificationCenter*>(nullptr));
    environment_.provide<ControlCenter>(static_cast<ControlCenter*>(nullptr));
    environment_.provide<PointerEvents>(static_cast<PointerEvents*>(nullptr));
    environment_.provide<PowerSource>(static_cast<PowerSource*>(nullptr));
    environment_.provide<StatusItemHost>(static_cast<StatusItemHost*>(nullptr));
    environment_.provide<UserNotificationCenter>(static_cast<UserNotificationCenter*>(nullptr));
    environment_.provide<DesktopSettings>(static_cast<DesktopSettings*>(nullptr));
    environment_.provide<NightLightService>(static_cast<NightLightService*>(nullptr));
    environment_.provide<ScreenPower>(static_cast<ScreenPower*>(nullptr));
}

} // namespace zv
