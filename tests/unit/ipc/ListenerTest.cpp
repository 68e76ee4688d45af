#include "platform/ipc/Listener.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/ipc/SocketPump.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace zv;
using namespace zv::ipc;

namespace {

const Interface& emptyInterface() {
    static const Interface iface("Empty", {});
    return iface;
}

int connectTo(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class ListenerTest : public ::testing::Test {
protected:
    void listen() {
        QString error;
        ASSERT_TRUE(listener.listen(path(), &error)) << error.toStdString();
    }
    QString path() const { return dir.filePath(QStringLiteral("s.sock")); }

    test::TestEnvironment env;
    QTemporaryDir dir;
    Listener listener{emptyInterface(), emptyInterface(), ConnectionOptions{}, env.scheduler()};
};

// Who connected is known before anything is made for them: a connection over
// a limit costs a descriptor for a moment and nothing more.
TEST_F(ListenerTest, AConnectionRefusedAtAdmissionIsClosedBeforeAnythingIsMade) {
    std::vector<PeerCredentials> seen;
    bool admit = false;
    int handedOver = 0;
    listener.setAdmission([&](const PeerCredentials& peer) {
        seen.push_back(peer);
        return admit;
    });
    listener.setDelegate([&](Connection* connection) {
        ++handedOver;
        connection->deleteLater();
        return true;
    });
    listen();
    const int refused = connectTo(QFile::encodeName(path()));
    ASSERT_GE(refused, 0);
    ASSERT_TRUE(test::pumpUntil(env.scheduler(), [&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front().pid, ::getpid());
    EXPECT_EQ(seen.front().uid, static_cast<qint64>(::geteuid()));
    char byte = 0;
    ASSERT_TRUE(test::pumpUntil(env.scheduler(), [&] { return ::recv(refused, &byte, 1, MSG_DONTWAIT) == 0; }))
        << "the refused client sees its connection end";
    EXPECT_EQ(handedOver, 0);
    ::close(refused);

    admit = true;
    const int admitted = connectTo(QFile::encodeName(path()));
    ASSERT_TRUE(test::pumpUntil(env.scheduler(), [&] { return handedOver == 1; }));
    ::close(admitted);
}

// Clients connecting as fast as they can never keep the event loop in the
// listener: a wake-up takes a bounded batch and returns, so that whatever
// else is due (in the helper, the results of client checks) runs between
// batches, and what is left waiting wakes the loop again.
TEST_F(ListenerTest, AWakeUpTakesABoundedBatchAndLeavesTheRestForTheNextTurn) {
    int handedOver = 0;
    listener.setDelegate([&](Connection*) {
        ++handedOver;
        return false;
    });
    listen();
    const int waiting = 2 * Listener::kAcceptBatch + 8; // within the socket's backlog
    std::vector<int> clients;
    for (int i = 0; i < waiting; ++i)
        clients.push_back(connectTo(QFile::encodeName(path())));
    int turns = 0;
    std::vector<int> takenByTurn;
    while (handedOver < waiting && turns < 100) {
        const int before = handedOver;
        QCoreApplication::processEvents();
        ++turns;
        if (handedOver > before)
            takenByTurn.push_back(handedOver - before);
    }
    EXPECT_EQ(handedOver, waiting);
    EXPECT_EQ(takenByTurn, (std::vector<int>{Listener::kAcceptBatch, Listener::kAcceptBatch, 8}));
    for (int fd : clients)
        ::close(fd);
}

} // namespace
