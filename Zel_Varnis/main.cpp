#include "Zel_Varnis/core/DataStack.h"
#include "platform/RealEnvironment.h"
#include "platform/foundation/Log.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ZelVarnis"));
    app.setQuitOnLastWindowClosed(false);
    zv::RealEnvironment environment;
    zv::DataStack::shared().loadPersistentStores([](const std::optional<QString>& error) {
        if (error)
            zv::logError(QStringLiteral("Loading Error: %1").arg(*error));
        else
            zv::logInfo(QStringLiteral("Switch store loaded"));
    });
    return app.exec();
}
