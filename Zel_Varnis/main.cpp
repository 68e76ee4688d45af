#include "platform/RealEnvironment.h"
#include "platform/foundation/Log.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ZelVarnis"));
    app.setQuitOnLastWindowClosed(false);
    zv::RealEnvironment environment;
    zv::logInfo(QStringLiteral("ZelVarnis started"));
    return app.exec();
}
