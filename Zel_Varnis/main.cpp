#include "Zel_Varnis/app/Application.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/foundation/BackendModule.h"
#include "platform/foundation/Log.h"
#include "platform/ipc/linux/SessionBus.h"
#include "platform/security/ProcessHardening.h"

#include <QApplication>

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

    zv::Application application;
    instance.onReopen = [&application] { application.reopen(); };
    application.start();
    const int status = app.exec();
    instance.onReopen = nullptr;
    return status;
}
