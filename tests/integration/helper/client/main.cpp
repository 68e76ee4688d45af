// A client of the privileged helper for the integration tests:
//   helper_test_client SOCKET version   prints the helper's version, or "error: ..." on a failed call
//   helper_test_client SOCKET hold      asks to disable lid sleep and waits (the test ends it)
//   helper_test_client SOCKET exec-after-connect PROGRAM
//                                       connects, sends a version call, then becomes PROGRAM
//                                       (a signed client) with "wait-fd" on the same connection
//   helper_test_client SOCKET wait-fd N prints "answered" when a reply arrives on descriptor N,
//                                       "closed" when the helper closes it
//   helper_test_client SOCKET flood     connects and disconnects as fast as it can, for ever
//   helper_test_client SOCKET hold-many N
//                                       opens N connections one after the other, asks each for
//                                       the version, prints "held K" once all have answered or
//                                       failed (K answered), and keeps them open (the test ends it)
//   helper_test_client SOCKET module    loads the bundle's sound server module as the application
//                                       does (a sealed copy in memory), then prints the
//                                       helper's version
#include "platform/foundation/BackendModule.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/QtScheduler.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/Frame.h"
#include "platform/ipc/HelperProtocol.h"
#include "platform/security/ProcessHardening.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
class Quiet final : public zv::AppProtocol {
public:
    void logWithStdOut(const QString&) override {}
    void logWithStdErr(const QString&) override {}
};
} // namespace

// The race of a process that connects, and then runs a signed program that
// keeps the connection: whatever was sent before must never be served.
int execAfterConnect(const char* socketPath, const char* program) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0); // no close-on-exec: the program inherits it
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath, sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return 2;
    const auto frame = zv::ipc::encodeFrame(zv::ipc::WireMessage{zv::ipc::WireMessage::Kind::Call, 1,
                                                                 QString::fromLatin1(zv::HelperProtocol::kGetVersion),
                                                                 QJsonValue(QJsonValue::Undefined)}
                                                .toJson(),
                                            zv::HelperProtocol::kMaxFrame);
    if (!frame)
        return 3;
    // The helper may check and refuse this process before the call is out:
    // its end is then closed already, which the program below reports.
    const ssize_t sent = ::send(fd, frame->constData(), static_cast<size_t>(frame->size()), MSG_NOSIGNAL);
    if (sent != frame->size() && !(sent < 0 && (errno == EPIPE || errno == ECONNRESET)))
        return 3;
    const QByteArray number = QByteArray::number(fd);
    char* const arguments[] = {const_cast<char*>(program), const_cast<char*>(socketPath), const_cast<char*>("wait-fd"),
                               const_cast<char*>(number.constData()), nullptr};
    ::execv(program, arguments);
    return 4;
}

int connectedSocket(const char* socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath, sizeof(address.sun_path) - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

[[noreturn]] void flood(const char* socketPath) {
    for (;;) {
        const int fd = connectedSocket(socketPath);
        if (fd >= 0)
            ::close(fd);
    }
}

int waitOnDescriptor(int fd) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 20'000) != 1)
        return 5;
    char byte = 0;
    std::printf("%s\n", ::read(fd, &byte, 1) > 0 ? "answered" : "closed");
    return 0;
}

// One connection after the other, each once the last has its answer, as a
// user taking every connection it can would.
int holdMany(QCoreApplication& app, zv::QtScheduler& scheduler, zv::AppProtocol& quiet, const QString& socket,
             int count) {
    int answered = 0;
    int tried = 0;
    std::vector<std::unique_ptr<zv::HelperProtocolProxy>> proxies;
    std::function<void()> next = [&] {
        if (tried == count) {
            std::printf("held %d\n", answered);
            std::fflush(stdout);
            return;
        }
        ++tried;
        auto* connection = zv::ipc::Connection::connectToPath(socket, zv::AppProtocol::interface(),
                                                              zv::HelperProtocol::interface(), {}, scheduler, &app);
        connection->setExportedHandler(zv::AppProtocol::handler(quiet));
        // Each call ends once: in its reply or in its connection's error.
        auto settled = std::make_shared<bool>(false);
        const auto settle = [&next, &answered, settled](bool served) {
            if (std::exchange(*settled, true))
                return;
            answered += served ? 1 : 0;
            QMetaObject::invokeMethod(QCoreApplication::instance(), next, Qt::QueuedConnection);
        };
        proxies.push_back(
            std::make_unique<zv::HelperProtocolProxy>(connection, [settle](const QString&) { settle(false); }));
        proxies.back()->getVersionWithCompletion([settle](const QString&) { settle(true); });
    };
    next();
    return app.exec();
}

int main(int argc, char** argv) {
    zv::ProcessHardening::makeNonDumpable();
    if (argc == 4 && std::strcmp(argv[2], "exec-after-connect") == 0)
        return execAfterConnect(argv[1], argv[3]);
    if (argc == 4 && std::strcmp(argv[2], "wait-fd") == 0)
        return waitOnDescriptor(std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[2], "flood") == 0)
        flood(argv[1]);
    zv::ProcessHardening::ignorePluginPathsFromOutside(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2)
        return 64;
    zv::QtScheduler scheduler;
    Quiet quiet;
    if (arguments[1] == QLatin1String("hold-many") && arguments.size() == 3)
        return holdMany(app, scheduler, quiet, arguments[0], arguments[2].toInt());
    if (arguments[1] == QLatin1String("module")) {
        zv::BackendModule::expectBuiltModules();
        // The module calls back into the program that loads it (the functions
        // the application exports, Zel_Varnis/backend-symbols.list): this
        // client uses them too, so that it carries them.
        zv::NotificationCenter notifications;
        notifications.post(QStringLiteral("ModuleLoading"));
        zv::logDebug(QStringLiteral("Loading the sound server module"));
        QString why;
        if (!zv::BackendModule::factoryIn(QStringLiteral(ZV_BUNDLE_DIR "/lib"), QStringLiteral("pulse"),
                                          "zv_pulse_audio_input_new", &why)) {
            std::printf("module not loaded: %s\n", why.toUtf8().constData());
            return 2;
        }
    }
    auto* connection = zv::ipc::Connection::connectToPath(arguments[0], zv::AppProtocol::interface(),
                                                          zv::HelperProtocol::interface(), {}, scheduler, &app);
    connection->setExportedHandler(zv::AppProtocol::handler(quiet));
    zv::HelperProtocolProxy helper(connection, [&app](const QString& error) {
        std::printf("error: %s\n", error.toUtf8().constData());
        std::fflush(stdout);
        app.exit(1);
    });
    if (arguments[1] == QLatin1String("version") || arguments[1] == QLatin1String("module")) {
        helper.getVersionWithCompletion([&app](const QString& version) {
            std::printf("%s\n", version.toUtf8().constData());
            std::fflush(stdout);
            app.exit(0);
        });
    } else if (arguments[1] == QLatin1String("hold")) {
        helper.disableSleepWhenClosingLidWithCompletion([](int status) {
            std::printf("status %d\n", status);
            std::fflush(stdout);
        });
    }
    return app.exec();
}
