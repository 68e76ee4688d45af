/*
 * Tests UnixStream on one end of a socketpair, with the test reading and writing the other end
 * directly. The tests cover five behaviours: read-ahead bounded by the stream's limit, buffered
 * data delivered before the closed signal, a 4 MiB write drained in full followed by
 * closeAfterWriting, a failed write reported later from the event loop, and abort closing without
 * any signal. QTest::qWaitFor runs the event loop while polling each condition.
 */
#include "platform/ipc/UnixStream.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zv::ipc {
namespace {

// ends[0] is handed to the stream and is never closed here. Tests that close ends[1] themselves
// set it to -1 so the destructor does not close it a second time.
struct Pair {
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
    ~Pair() {
        if (ends[1] >= 0)
            ::close(ends[1]);
    }
    // The end the stream does not own, read and written directly.
    QByteArray drain() {
        QByteArray all;
        char buffer[65536];
        ssize_t count;
        // MSG_DONTWAIT makes drain return what has already arrived, stopping when recv gives 0 or
        // -1, instead of blocking.
        while ((count = ::recv(ends[1], buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
            all.append(buffer, count);
        return all;
    }
    int ends[2] = {-1, -1};
};

TEST(UnixStream, ReadsNoFurtherThanItsLimitAheadOfTheReader) {
    Pair pair;
    // With a limit of 10 and 20 bytes sent, only 10 are pulled in. Reading 4 lets the stream
    // refill to 10 ("456789abcd"), which leaves 6 for the last read.
    UnixStream stream(pair.ends[0], 10);
    int signalled = 0;
    QObject::connect(&stream, &UnixStream::readyRead, [&] { ++signalled; });
    ASSERT_EQ(::send(pair.ends[1], "0123456789abcdefghij", 20, 0), 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return signalled > 0; }, 2000));
    EXPECT_EQ(stream.bytesAvailable(), 10) << "the rest stays with the kernel";
    EXPECT_EQ(stream.read(4), QByteArray("0123"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream.bytesAvailable() == 10; }, 2000));
    EXPECT_EQ(stream.read(100), QByteArray("456789abcd"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream.bytesAvailable() == 6; }, 2000));
    // No newline is left, so readLine returns the remaining 6 bytes.
    EXPECT_EQ(stream.readLine(100), QByteArray("efghij"));
}

TEST(UnixStream, DataBeforeThePeerClosesIsReadThenTheCloseIsTold) {
    Pair pair;
    UnixStream stream(pair.ends[0], 1024);
    QByteArray received;
    QString closedWith;
    QObject::connect(&stream, &UnixStream::readyRead, [&] { received += stream.read(1024); });
    QObject::connect(&stream, &UnixStream::closed, [&](const QString& reason) {
        closedWith = reason;
        // The check sits inside the handler, which proves the data arrived before closed was
        // emitted.
        EXPECT_EQ(received, QByteArray("last words\n")) << "data first";
    });
    ASSERT_EQ(::send(pair.ends[1], "last words\n", 11, 0), 11);
    ::close(pair.ends[1]);
    pair.ends[1] = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closedWith.isEmpty(); }, 2000));
    EXPECT_FALSE(stream.isOpen());
}

TEST(UnixStream, WritesMoreThanTheKernelTakesAtOnceAndClosesAfterwardsWhenAsked) {
    Pair pair;
    UnixStream stream(pair.ends[0], 1024);
    bool closed = false;
    QObject::connect(&stream, &UnixStream::closed, [&] { closed = true; });
    // 4 MiB is far more than one send can take, so the stream has to keep the rest and finish the
    // write from the event loop. The final 'y' catches a lost or reordered tail.
    QByteArray large(4 * 1024 * 1024, 'x');
    large.back() = 'y';
    stream.write(large);
    stream.closeAfterWriting();
    // closeAfterWriting does not close while data is still pending.
    EXPECT_TRUE(stream.isOpen()) << "still sending";
    QByteArray received;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            received += pair.drain();
            return received.size() == large.size();
        },
        5000));
    EXPECT_EQ(received, large);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 2000));
    char byte;
    // recv returning 0 means the peer has closed its end.
    EXPECT_EQ(::recv(pair.ends[1], &byte, 1, 0), 0) << "the stream's end is closed";
}

TEST(UnixStream, AFailedWriteIsToldFromTheEventLoopNotInsideTheWrite) {
    Pair pair;
    UnixStream stream(pair.ends[0], 1024);
    ::close(pair.ends[1]);
    pair.ends[1] = -1;
    bool closed = false;
    QObject::connect(&stream, &UnixStream::closed, [&] { closed = true; });
    stream.write("nobody listens");
    // The write returns without emitting closed, even though the peer is gone. The signal comes
    // later, from the event loop.
    EXPECT_FALSE(closed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 2000));
    EXPECT_FALSE(stream.isOpen());
}

TEST(UnixStream, AbortTellsNothing) {
    Pair pair;
    UnixStream stream(pair.ends[0], 1024);
    bool closed = false;
    QObject::connect(&stream, &UnixStream::closed, [&] { closed = true; });
    stream.abort();
    ::close(pair.ends[1]);
    pair.ends[1] = -1;
    // Gives any queued emission a chance to run before checking that none came.
    QCoreApplication::processEvents();
    EXPECT_FALSE(closed);
    EXPECT_FALSE(stream.isOpen());
}

} // namespace
} // namespace zv::ipc
