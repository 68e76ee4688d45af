#include "platform/ipc/UnixServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zv::ipc {
namespace {

int connectTo(const QString& path) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    return client;
}

// Every descriptor taken until the process has none left; given back on destruction.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        struct rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int copy = ::dup(0); copy >= 0; copy = ::dup(0))
            taken_.push_back(copy);
    }
    ~DescriptorsUsedUp() {
        for (int copy : taken_)
            ::close(copy);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    struct rlimit saved_ {};
    std::vector<int> taken_;
};

// A connection that cannot be taken for want of descriptors is closed: left
// waiting, it would keep the socket readable and the event loop spinning.
TEST(UnixServer, OutOfDescriptorsAWaitingConnectionIsClosedNotLeftSpinning) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s"));
    UnixServer server;
    QString error;
    ASSERT_TRUE(server.listen(path, &error)) << error.toStdString();
    int wakes = 0;
    QObject::connect(&server, &UnixServer::pending, [&] {
        ++wakes;
        while (server.accept() >= 0) {
        }
    });
    const int client = connectTo(path);
    {
        DescriptorsUsedUp none;
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(wakes, 1) << "nothing is left waiting to wake the loop again";
    char byte = 0;
    EXPECT_EQ(::recv(client, &byte, 1, MSG_DONTWAIT), 0) << "the refused client sees the end";
    ::close(client);

    // With descriptors again, connections are taken as before, and the
    // descriptor kept for refusing is there for the next time.
    const int later = connectTo(path);
    const int accepted = server.accept();
    EXPECT_GE(accepted, 0);
    ::close(accepted);
    ::close(later);
    const int third = connectTo(path);
    {
        DescriptorsUsedUp none;
        EXPECT_EQ(server.accept(), -1);
    }
    EXPECT_EQ(::recv(third, &byte, 1, MSG_DONTWAIT), 0);
    ::close(third);
}

// Whoever finds the path can connect at once: a client started beside the
// server is never refused for coming between bind() and listen(). A path
// already taken is left to its owner, and no other name stays behind.
TEST(UnixServer, ThePathAppearsOnlyOnceItTakesConnectionsAndATakenPathIsKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s"));
    const QByteArray encoded = QFile::encodeName(path);
    int refused = 0;
    for (int round = 0; round < 300 && refused == 0; ++round) {
        std::atomic<bool> stop{false};
        std::thread client([&] {
            struct sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
            while (!stop) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
                const int failure = errno;
                ::close(fd);
                if (rc == 0)
                    return;
                if (failure == ECONNREFUSED) {
                    ++refused;
                    return;
                }
            }
        });
        UnixServer server;
        QString error;
        ASSERT_TRUE(server.listen(path, &error, 0600)) << error.toStdString();
        stop = true;
        client.join();
        server.close();
        ::unlink(encoded.constData());
    }
    EXPECT_EQ(refused, 0) << "a client found the path before the server listened";

    UnixServer owner;
    QString error;
    ASSERT_TRUE(owner.listen(path, &error, 0600)) << error.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(encoded.constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    UnixServer second;
    EXPECT_FALSE(second.listen(path, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    const int client = connectTo(path);
    const int accepted = owner.accept();
    EXPECT_GE(accepted, 0) << "the path no longer leads to the server that had it";
    ::close(accepted);
    ::close(client);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("s")});
}

} // namespace
} // namespace zv::ipc
