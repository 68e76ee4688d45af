/*
 * Tests ipc::Connection and Listener over Unix socket pairs. Each frame is a 4-byte big-endian
 * length followed by a JSON body, and each side checks incoming frames against the interface it
 * exports. Selectors with a None reply type are one-way messages; the others are calls that expect
 * a reply. Tests pump the environment's scheduler for I/O and advance its clock for the timeouts.
 * They cover replies, closing on malformed input, failing pending calls, flushing on finish,
 * timeouts and the listener refusing connections.
 */
#include "platform/ipc/Connection.h"
#include "platform/ipc/Frame.h"
#include "platform/ipc/Listener.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/ipc/SocketPump.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zv;
using namespace zv::ipc;
using zv::test::pumpBriefly;
using zv::test::pumpUntil;

namespace {

// Each entry gives the selector name, argument type and reply type. silentWithReply expects a
// reply, but no handler here ever sends one, so calls to it stay pending.
const Interface& serverInterface() {
    static const Interface iface("Server", {{"echoWithReply", WireType::String, WireType::String},
                                            {"countWithReply", WireType::None, WireType::Int},
                                            {"silentWithReply", WireType::None, WireType::Int},
                                            {"note", WireType::Bool, WireType::None}});
    return iface;
}
// The side that exports nothing uses this empty interface.
const Interface& noInterface() {
    static const Interface iface("None", {});
    return iface;
}

// A 5-byte body gives the header 00 00 00 05 followed by the body.
QByteArray frameBytes(const QByteArray& body) {
    QByteArray frame(4, '\0');
    qToBigEndian(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

class ConnectionTest : public ::testing::Test {
protected:
    // A served connection on one end of a socket pair, a client on the other.
    void makePair(ConnectionOptions clientOptions = {}) {
        auto [a, b] = zv::test::socketPair();
        server =
            new Connection(a, serverInterface(), noInterface(), ConnectionOptions{1024, 64 * 1024}, env.scheduler());
        server->setExportedHandler([this](const SelectorSpec& spec, const QJsonValue& arg, Connection::Reply reply) {
            handled.push_back(spec.name);
            if (QLatin1String(spec.name) == QLatin1String("echoWithReply"))
                reply(arg.toString());
            else if (QLatin1String(spec.name) == QLatin1String("countWithReply"))
                reply(static_cast<int>(handled.size()));
            else if (QLatin1String(spec.name) == QLatin1String("note"))
                notes.push_back(arg.toBool());
        });
        server->setInvalidationHandler([this] { ++serverInvalidations; });
        client = new Connection(b, noInterface(), serverInterface(), clientOptions, env.scheduler());
        client->setInvalidationHandler([this] { ++clientInvalidations; });
    }
    // Deleting a null pointer is allowed, which covers tests that delete the server early.
    void TearDown() override {
        delete client;
        delete server;
    }

    zv::test::TestEnvironment env;
    Connection* server = nullptr;
    Connection* client = nullptr;
    std::vector<QString> handled;
    std::vector<bool> notes;
    int serverInvalidations = 0;
    int clientInvalidations = 0;
};

TEST_F(ConnectionTest, CallsGetTheirRepliesAndMessagesArrive) {
    makePair();
    std::vector<QString> replies;
    std::vector<int> counts;
    // The echo call, the note and the count call are sent in that order. The count reply is 3 only
    // if the server handled all three in order.
    client->call(
        "echoWithReply", QStringLiteral("grüße"), [&](const QJsonValue& v) { replies.push_back(v.toString()); },
        [](const QString& e) { FAIL() << e.toStdString(); });
    client->send("note", true);
    client->call(
        "countWithReply", QJsonValue(QJsonValue::Undefined), [&](const QJsonValue& v) { counts.push_back(v.toInt()); },
        nullptr);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return !counts.empty(); }));
    EXPECT_EQ(replies, std::vector<QString>{QStringLiteral("grüße")});
    EXPECT_EQ(notes, std::vector<bool>{true});
    EXPECT_EQ(counts, std::vector<int>{3});
    EXPECT_EQ(client->pendingCallCount(), 0u);
    EXPECT_TRUE(server->isValid());
    // Both ends belong to this process, so the peer credentials are its own pid and uid.
    EXPECT_EQ(server->peer().pid, ::getpid());
    EXPECT_EQ(server->peer().uid, static_cast<qint64>(::getuid()));
}

// Each hostile input closes the served connection, and the peer sees it closed.
TEST_F(ConnectionTest, HostileFramesCloseTheConnection) {
    // The "oversize header" announces 0x00100000 bytes, more than either limit of the served side.
    // "reply to nothing" answers id 7 on a side with no pending call.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"not json", frameBytes("{nope")},
        {"json array", frameBytes("[1,2]")},
        {"invalid utf-8", frameBytes("{\"selector\":\"note\",\"argument\":\"\xff\xfe\"}")},
        {"empty frame", frameBytes("")},
        {"oversize header", QByteArray::fromHex("00100000")},
        {"unknown selector", frameBytes(R"({"id":1,"selector":"formatDisk"})")},
        {"mistyped argument", frameBytes(R"({"id":1,"selector":"echoWithReply","argument":5})")},
        {"argument where none belongs", frameBytes(R"({"id":1,"selector":"countWithReply","argument":true})")},
        {"call to a one-way selector", frameBytes(R"({"id":1,"selector":"note","argument":true})")},
        {"message to a call selector", frameBytes(R"({"selector":"countWithReply"})")},
        {"extra key", frameBytes(R"({"id":1,"selector":"countWithReply","x":1})")},
        {"fractional id", frameBytes(R"({"id":1.5,"selector":"countWithReply"})")},
        {"reply to nothing", frameBytes(R"({"id":7,"value":1})")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        auto [a, b] = zv::test::socketPair();
        int invalidations = 0;
        Connection served(a, serverInterface(), noInterface(), ConnectionOptions{1024, 64 * 1024}, env.scheduler());
        served.setExportedHandler([](const SelectorSpec&, const QJsonValue&, Connection::Reply reply) {
            if (reply)
                reply(QStringLiteral("x"));
        });
        served.setInvalidationHandler([&] { ++invalidations; });
        // The bytes go straight into the raw peer descriptor, bypassing any Connection-side
        // checks.
        ASSERT_EQ(::write(b, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return invalidations > 0; }));
        EXPECT_FALSE(served.isValid());
        char buffer[64];
        // A read of 0 is end of file, which shows that the served side closed its socket.
        EXPECT_EQ(::read(b, buffer, sizeof(buffer)), 0) << "the peer sees the end";
        // The extra pump shows that the invalidation handler runs exactly once.
        pumpBriefly(env.scheduler());
        EXPECT_EQ(invalidations, 1);
        ::close(b);
    }
}

// The reply's id 1 matches the only pending call, but its string value breaks the declared Int
// reply type. The error handler runs and the caller's connection is closed.
TEST_F(ConnectionTest, MistypedReplyClosesTheCallersConnection) {
    auto [a, b] = zv::test::socketPair();
    Connection caller(a, noInterface(), serverInterface(), {}, env.scheduler());
    int errors = 0;
    caller.call(
        "countWithReply", QJsonValue(QJsonValue::Undefined), [](const QJsonValue&) { FAIL(); },
        [&](const QString&) { ++errors; });
    const QByteArray reply = frameBytes(R"({"id":1,"value":"three"})");
    ASSERT_EQ(::write(b, reply.constData(), static_cast<size_t>(reply.size())), reply.size());
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return errors > 0; }));
    EXPECT_FALSE(caller.isValid());
    ::close(b);
}

// Three calls wait on silentWithReply. Deleting the server closes the socket, and each call's
// error handler must then run exactly once.
TEST_F(ConnectionTest, BrokenConnectionFailsEveryPendingCallOnce) {
    makePair();
    int replies = 0;
    std::vector<QString> errors;
    for (int i = 0; i < 3; ++i)
        client->call(
            "silentWithReply", QJsonValue(QJsonValue::Undefined), [&](const QJsonValue&) { ++replies; },
            [&](const QString& e) { errors.push_back(e); });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return handled.size() == 3; }));
    delete server;
    server = nullptr;
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return errors.size() == 3; }));
    pumpBriefly(env.scheduler());
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(clientInvalidations, 1);
    // A call on the dead connection fails too, later and once.
    int lateErrors = 0;
    // A call on a connection already closed gets its error from the scheduler, not from within
    // call.
    client->call("countWithReply", QJsonValue(QJsonValue::Undefined), nullptr, [&](const QString&) { ++lateErrors; });
    EXPECT_EQ(lateErrors, 0) << "never from inside the call";
    pumpBriefly(env.scheduler());
    EXPECT_EQ(lateErrors, 1);
}

// finish invalidates the client at once, yet it still sends every queued message before closing.
// The server sees all 20,000 notes before its own invalidation.
TEST_F(ConnectionTest, FinishingLetsThePeerReadEverythingSentBeforeTheEnd) {
    makePair();
    // Sent and finished in one go, before the peer has read a byte: more than
    // the kernel takes at once, so the rest waits on this side.
    constexpr std::size_t kMessages = 20'000;
    for (std::size_t i = 0; i < kMessages; ++i)
        client->send("note", i % 2 == 0);
    client->finish();
    EXPECT_FALSE(client->isValid());
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return serverInvalidations == 1; }));
    EXPECT_EQ(notes.size(), kMessages) << "every message arrives before the end";
    EXPECT_EQ(clientInvalidations, 1);
}

// The third option sets a 5-second call timeout. At 4999 ms nothing has happened; one more
// millisecond fails the call and closes the client, which the server then sees as a close.
TEST_F(ConnectionTest, UnansweredCallTimesOutLikeABrokenConnection) {
    makePair(ConnectionOptions{64 * 1024, 1024, std::chrono::seconds(5)});
    int errors = 0;
    client->call(
        "silentWithReply", QJsonValue(QJsonValue::Undefined), [](const QJsonValue&) { FAIL(); },
        [&](const QString&) { ++errors; });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return handled.size() == 1; }));
    env.advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(errors, 0);
    env.advance(std::chrono::milliseconds(1));
    env.scheduler().runPending();
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(client->isValid());
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return serverInvalidations == 1; }));
}

// The delegate accepts a connection by returning true, and the test deletes the accepted
// connections at the end. Returning false refuses, and the refused client's call fails.
TEST_F(ConnectionTest, ListenerHandsOverOrRefusesAndOthersKeepWorking) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.sock"));
    Listener listener(serverInterface(), noInterface(), ConnectionOptions{1024, 64 * 1024}, env.scheduler());
    std::vector<Connection*> accepted;
    bool acceptNext = true;
    listener.setDelegate([&](Connection* c) {
        if (!acceptNext)
            return false;
        c->setExportedHandler([](const SelectorSpec&, const QJsonValue& arg, Connection::Reply reply) {
            if (reply)
                reply(arg.toString());
        });
        accepted.push_back(c);
        return true;
    });
    QString error;
    ASSERT_TRUE(listener.listen(path, &error)) << error.toStdString();

    std::unique_ptr<Connection> good(
        Connection::connectToPath(path, noInterface(), serverInterface(), {}, env.scheduler()));
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return accepted.size() == 1; }));

    acceptNext = false;
    int refusedErrors = 0;
    std::unique_ptr<Connection> refused(
        Connection::connectToPath(path, noInterface(), serverInterface(), {}, env.scheduler()));
    refused->call("echoWithReply", QStringLiteral("x"), nullptr, [&](const QString&) { ++refusedErrors; });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return refusedErrors == 1; }));

    // A hostile client is closed; the good one is still served.
    std::unique_ptr<Connection> hostile(
        Connection::connectToPath(path, noInterface(), serverInterface(), {}, env.scheduler()));
    // This connection is accepted and then closed for sending a 2000-character argument, too large
    // for the accepted side's limits.
    acceptNext = true;
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return accepted.size() == 2; }));
    int hostileErrors = 0;
    hostile->call("echoWithReply", QString(2000, QLatin1Char('x')), nullptr, [&](const QString&) { ++hostileErrors; });
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return hostileErrors == 1; }));

    QString echoed;
    good->call(
        "echoWithReply", QStringLiteral("still here"), [&](const QJsonValue& v) { echoed = v.toString(); }, nullptr);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return !echoed.isEmpty(); }));
    EXPECT_EQ(echoed, QStringLiteral("still here"));
    for (auto* c : accepted)
        delete c;
}

// connectToPath returns a connection even when the path does not exist. It then fails through the
// scheduler: the error handler and the invalidation handler each run once.
TEST_F(ConnectionTest, ConnectingToNothingFailsOnce) {
    int errors = 0;
    int invalidations = 0;
    std::unique_ptr<Connection> c(Connection::connectToPath(QStringLiteral("/nonexistent/zv.sock"), noInterface(),
                                                            serverInterface(), {}, env.scheduler()));
    c->setInvalidationHandler([&] { ++invalidations; });
    c->call("countWithReply", QJsonValue(QJsonValue::Undefined), nullptr, [&](const QString&) { ++errors; });
    pumpBriefly(env.scheduler());
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(invalidations, 1);
}

} // namespace

namespace {
// Options with two timeouts: a frame must arrive whole within 5 seconds of its first byte, and a
// connection with nothing to do closes after 30 seconds.
ConnectionOptions boundedOptions() {
    ConnectionOptions options{1024, 64 * 1024};
    options.frameTimeout = std::chrono::seconds(5);
    options.idleTimeout = std::chrono::seconds(30);
    return options;
}
} // namespace

// A peer trickling one byte at a time is cut off when its frame is late,
// while one whose frames arrive whole in time is served.
TEST_F(ConnectionTest, AFrameMustArriveWholeInTime) {
    using namespace std::chrono_literals;
    auto [a, b] = zv::test::socketPair();
    int invalidations = 0;
    int answered = 0;
    Connection served(a, serverInterface(), noInterface(), boundedOptions(), env.scheduler());
    served.setExportedHandler([&](const SelectorSpec&, const QJsonValue& arg, Connection::Reply reply) {
        ++answered;
        reply(arg.toString());
    });
    served.setInvalidationHandler([&] { ++invalidations; });
    const QByteArray call = frameBytes(R"({"id":1,"selector":"echoWithReply","argument":"x"})");
    // Each write sends the frame's first byte. The body is far shorter than 2^24 bytes, so the
    // first three length bytes are all zero, and three copies of byte 0 equal bytes 0 to 2. After
    // 3 seconds the rest arrives from offset 3, within the limit.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(::write(b, call.constData(), 1), 1);
        pumpBriefly(env.scheduler());
        env.advance(1s);
    }
    ASSERT_EQ(::write(b, call.constData() + 3, static_cast<size_t>(call.size() - 3)), call.size() - 3);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return answered == 1; }));

    // The next frame's clock starts with its own first byte.
    ASSERT_EQ(::write(b, call.constData(), 5), 5);
    pumpBriefly(env.scheduler());
    // The second frame began with these 5 bytes. After 4 seconds it is still within its 5-second
    // limit, and the next second closes the connection. The count of answered calls stays 1.
    env.advance(4s);
    pumpBriefly(env.scheduler());
    EXPECT_TRUE(served.isValid());
    env.advance(1s);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return invalidations == 1; }));
    EXPECT_EQ(answered, 1);
    ::close(b);
}

TEST_F(ConnectionTest, AnIdleConnectionClosesButNotWhileACallIsAnswered) {
    using namespace std::chrono_literals;
    auto [a, b] = zv::test::socketPair();
    int invalidations = 0;
    Connection::Reply later;
    Connection served(a, serverInterface(), noInterface(), boundedOptions(), env.scheduler());
    served.setExportedHandler([&](const SelectorSpec&, const QJsonValue&, Connection::Reply reply) { later = reply; });
    served.setInvalidationHandler([&] { ++invalidations; });
    const QByteArray call = frameBytes(R"({"id":1,"selector":"echoWithReply","argument":"x"})");
    ASSERT_EQ(::write(b, call.constData(), static_cast<size_t>(call.size())), call.size());
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return bool(later); }));
    // With a call still waiting for its reply, two minutes pass without closing the connection.
    env.advance(2min); // a long command: the call is still being answered
    pumpBriefly(env.scheduler());
    EXPECT_TRUE(served.isValid());
    later(QStringLiteral("done"));
    // The idle clock starts when the reply is sent. At 29 seconds the connection is still open,
    // and at 30 it is closed.
    env.advance(29s);
    pumpBriefly(env.scheduler());
    EXPECT_TRUE(served.isValid());
    env.advance(1s);
    ASSERT_TRUE(pumpUntil(env.scheduler(), [&] { return invalidations == 1; }));
    ::close(b);
}
