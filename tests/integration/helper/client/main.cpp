// A client of the privileged helper for the integration tests:
//   helper_test_client SOCKET version   prints the helper's version, or "error: ..." on a failed call
//   helper_test_client SOCKET hold      asks to disable lid sleep and waits (the test ends it)
//   helper_test_client SOCKET exec-after-connect PROGRAM
//                                       connects, sends a version call, then becomes PROGRAM
//                                       (a signed client) with "wait-fd" on the same connection
//   helper_test_client SOCKET wait-fd N prints "answered" when a reply arrives on descriptor N,
//                                       "closed" when the helper closes it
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
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

int waitOnDescriptor(int fd) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 20'000) != 1)
        return 5;
    char byte = 0;
    std::printf("%s\n", ::read(fd, &byte, 1) > 0 ? "answered" : "closed");
    return 0;
}

int main(int argc, char** argv) {
    zv::ProcessHardening::makeNonDumpable();
    if (argc == 4 && std::strcmp(argv[2], "exec-after-connect") == 0)
        return execAfterConnect(argv[1], argv[3]);
    if (argc == 4 && std::strcmp(argv[2], "wait-fd") == 0)
        return waitOnDescriptor(std::atoi(argv[3]));
    zv::ProcessHardening::ignorePluginPathsFromOutside(argc, argv);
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
