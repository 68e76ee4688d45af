// The simulated `open`: knows the one application the product opens by name,
// the screen saver ("-a ScreenSaverEngine"), and starts it through the
// desktop's screen-saver service, else the X server's own screen saver.
// Everything else fails.

#include "platform/sim/common/SimDesktop.h"
#include "platform/sim/common/X11DisplayBlanking.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args != QStringList{QStringLiteral("-a"), QStringLiteral("ScreenSaverEngine")}) {
        err << "open: unsupported arguments (only \"-a ScreenSaverEngine\" is simulated)\n";
        return 1;
    }
    zv::sim::SimDesktop desktop;
    QString error;
    if (desktop.actions->activateScreenSaver(&error))
        return 0;
    if (!desktop.logged()) {
        zv::sim::X11DisplayBlanking display;
        if (display.hasScreenSaver() && display.activateScreenSaver())
            return 0;
        error += QStringLiteral("; the X server has no screen saver to start");
    }
    err << "open: cannot start the screen saver: " << error << "\n";
    return 1;
}
