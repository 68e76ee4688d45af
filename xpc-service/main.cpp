// The display-colour service. The application starts it as a child with its
// end of a private socket pair as descriptor 3; the service ends when that
// connection ends.
#include "platform/foundation/Log.h"
#include "platform/foundation/QtScheduler.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/ServiceLauncher.h"
#include "platform/ipc/ZelVarnisXPCProtocol.h"
#include "platform/security/ProcessHardening.h"
#include "platform/settings/DesktopSettings.h"
#include "platform/settings/NightLightService.h"
#include "platform/system/SimulatedSystem.h"
#include "xpc-service/DesktopNightLight.h"
#include "xpc-service/ServiceDelegate.h"

#include <QCoreApplication>
#include <memory>
#include <optional>

int main(int argc, char** argv) {
    zv::ProcessHardening::makeNonDumpable();
    zv::ProcessHardening::ignorePluginPathsFromOutside(argc, argv);
    QCoreApplication app(argc, argv);
    zv::QtScheduler scheduler;
    // In a desktop session Night Shift follows the desktop's night light where
    // GSettings has one; elsewhere (a bare X server, CI) it stays simulated,
    // as the application's other desktop settings do.
    const QString stateDirectory = zv::SimulatedSystem::stateDirectory();
    std::unique_ptr<zv::DesktopSettings> desktopSettings;
    std::unique_ptr<zv::NightLightService> colourDaemon;
    std::optional<zv::DesktopNightLight> nightLight;
    if (!qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP")) {
        desktopSettings = zv::makeGSettingsDesktopSettings(scheduler);
        colourDaemon = zv::NightLightService::createForSession();
        nightLight.emplace(*desktopSettings, scheduler.clock(), stateDirectory, colourDaemon.get());
    }
    zv::ServiceDelegate delegate(stateDirectory, nightLight ? &*nightLight : nullptr);
    zv::ipc::ConnectionOptions options;
    options.maxIncomingFrame = zv::ZelVarnisXPCProtocol::kMaxFrame;
    options.maxOutgoingFrame = zv::ZelVarnisXPCProtocol::kMaxFrame;
    // The same bounds as the helper's: a frame arrives whole in time.
    options.frameTimeout = std::chrono::seconds(5);
    // Released before the scheduler it reports through.
    auto connection = std::make_unique<zv::ipc::Connection>(
        zv::ipc::ServiceLauncher::kChildDescriptor, zv::ZelVarnisXPCProtocol::interface(),
        zv::ZelVarnisXPCProtocol::emptyInterface(), options, scheduler);
    if (!connection->isValid()) {
        zv::logError(QStringLiteral("ZelVarnisXPC has no connection to serve"), QStringLiteral("xpc"));
        return 1;
    }
    // The application's end closed: quit once what it asked for is done.
    connection->setInvalidationHandler([&app, &nightLight] {
        if (nightLight)
            nightLight->afterPending([&app] { app.exit(0); });
        else
            app.exit(0);
    });
    delegate.shouldAcceptNewConnection(connection.get());
    return app.exec();
}
