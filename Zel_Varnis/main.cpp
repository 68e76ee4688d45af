#include "Zel_Varnis/app/Application.h"
#include "Zel_Varnis/core/AppDelegate.h"
#include "platform/Environment.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/foundation/BackendModule.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/linux/SessionBus.h"
#include "platform/security/ProcessHardening.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char** argv) {
    zv::ProcessHardening::makeNonDumpable();
    if (const auto why = zv::ProcessHardening::pluginsBesideExecutable()) {
        zv::logError(QStringLiteral("ZelVarnis will not start: %1").arg(*why));
        return 1;
    }
    zv::BackendModule::expectBuiltModules();
    zv::ProcessHardening::ignorePluginPathsFromOutside(argc, argv);
    // Before Qt, which asks for the session bus on its own (the tray, the
    // accessibility bridge), and before any child process.
    zv::SessionBus::keepFromAutolaunching();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ZelVarnis"));
    // A tray application: closing its last window never ends it.
    app.setQuitOnLastWindowClosed(false);

    // Two processes must never share one store: a second launch asks the
    // running one to reopen and ends.
    zv::SingleInstance instance(zv::SingleInstance::defaultSocketPath());
    if (!instance.start()) {
        if (instance.reopenConfirmed())
            zv::logInfo(QStringLiteral("ZelVarnis is already running; asked it to reopen"));
        else
            zv::logError(QStringLiteral("ZelVarnis is already running but did not answer the request to reopen"));
        return 0;
    }

    // Logout (SIGTERM, SIGHUP) and a terminal's interrupt end the application
    // as its Quit button does, so what waits to be saved is kept; a second
    // signal never cuts that short, and a main thread that does not come
    // back to take the request up is ended by the catcher's watchdog. Caught
    // before the application is made: a signal during its teardown finds the
    // quit under way instead of ending it halfway.
    zv::TerminationSignals endRequests;
    if (!endRequests.problem().isEmpty())
        zv::logError(QStringLiteral("Logout will end ZelVarnis without saving: %1").arg(endRequests.problem()));

    zv::Application application;
    instance.onReopen = [&application] { application.reopen(); };
    endRequests.setHandler([&application](int signal) {
        zv::logDefault(QStringLiteral("Quitting on %1").arg(zv::TerminationSignals::nameOf(signal)));
        application.delegate().terminate();
    });
#if QT_CONFIG(sessionmanager)
    // The session asks before it ends: changes still waiting for another
    // program's lock go into their journals now, in case it never asks us to quit.
    const auto committing = QObject::connect(&app, &QGuiApplication::commitDataRequest, [&application] {
        application.environment().preferences->keepPendingWrites();
    });
#endif
    application.start();
    const int status = app.exec();
    instance.onReopen = nullptr;
    endRequests.setHandler(nullptr);
#if QT_CONFIG(sessionmanager)
    QObject::disconnect(committing);
#endif
    return status;
}
