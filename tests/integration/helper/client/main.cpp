// A client of the privileged helper for the integration tests:
//   helper_test_client SOCKET version   prints the helper's version, or "error: ..." on a failed call
//   helper_test_client SOCKET hold      asks to disable lid sleep and waits (the test ends it)
#include "platform/foundation/QtScheduler.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/HelperProtocol.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
class Quiet final : public zv::AppProtocol {
public:
    void logWithStdOut(const QString&) override {}
    void logWithStdErr(const QString&) override {}
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2)
        return 64;
    zv::QtScheduler scheduler;
    Quiet quiet;
    auto* connection = zv::ipc::Connection::connectToPath(arguments[0], zv::AppProtocol::interface(),
                                                          zv::HelperProtocol::interface(), {}, scheduler, &app);
    connection->setExportedHandler(zv::AppProtocol::handler(quiet));
    zv::HelperProtocolProxy helper(connection, [&app](const QString& error) {
        std::printf("error: %s\n", error.toUtf8().constData());
        std::fflush(stdout);
        app.exit(1);
    });
    if (arguments[1] == QLatin1String("version")) {
        helper.getVersionWithCompletion([&app](const QString& version) {
            std::printf("%s\n", version.toUtf8().constData());
            std::fflush(stdout);
            app.exit(0);
        });
    } else {
        helper.disableSleepWhenClosingLidWithCompletion([](int status) {
            std::printf("status %d\n", status);
            std::fflush(stdout);
        });
    }
    return app.exec();
}
