/*
 * Runs the update check as a separate program against a local web server and tests the result it
 * reports back. FeedServer answers every request with one fixed response, or with headers followed
 * by a body that never ends, and keeps the last request so a test can read its headers. The
 * fixture allows plain http on loopback through an environment variable, builds a
 * ProcessUpdateCheck on the test scheduler and pumps events until the check's callback delivers a
 * result. Each test calls serve or trickle before check, because that call fixes what the next
 * request gets.
 */
#include "platform/foundation/Process.h"
#include "platform/services/Updater.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/ipc/SocketPump.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace zv;
using zv::test::pumpUntil;

namespace {

// A one-page web server: every request gets the same response, whole or
// (trickling) one byte of its body every half second.
class FeedServer {
public:
    FeedServer() {
        server_.listen(QHostAddress::LocalHost);
        // The server listens on a port the system picks; url() reads that port back, so tests
        // never depend on a fixed port.
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    // A request may arrive over several reads; request_ gathers them and nothing
                    // is answered until the blank line that ends the headers has come.
                    if (!request_.contains("\r\n\r\n"))
                        return;
                    if (!trickle_) {
                        socket->write(response_);
                        // Content-Length and the closed connection both mark the end of the body,
                        // so the client has a complete response.
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write(head_);
                    // The timer is a child of the socket, so it is destroyed with the socket once
                    // deleteLater runs after the disconnect. Each tick sends one byte, and the
                    // announced 100000 are never reached.
                    auto* drip = new QTimer(socket);
                    QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("<"); });
                    drip->start(500);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(server_.serverPort())); }
    void serve(const QByteArray& status, const QByteArray& body) {
        // The old request is cleared so header() reports only the next request, and trickling is
        // switched off.
        request_.clear();
        trickle_ = false;
        // Content-Length is the body's size in bytes; the empty 404 body gives 0.
        response_ = "HTTP/1.1 " + status + "\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    // A feed whose body never ends, though bytes keep coming.
    void trickle() {
        request_.clear();
        trickle_ = true;
        head_ = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: 100000\r\n\r\n";
    }
    // The request's header lines, lower case names.
    QByteArray header(const QByteArray& name) const {
        // Each line split on '\n' keeps its '\r', which trimmed() removes. Names are compared
        // without case, and the value is whatever follows "Name:". An empty result means no such
        // line, which the slow-feed test reads as "never asked".
        for (const QByteArray& line : request_.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ":"))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }

private:
    QTcpServer server_;
    QByteArray request_;
    QByteArray response_;
    QByteArray head_;
    bool trickle_ = false;
};

struct UpdateCheckProcess : ::testing::Test {
    // The feeds here are served over http on the loopback address.
    UpdateCheckProcess() { qputenv("ZELVARNIS_UPDATE_CHECK_PLAIN_LOOPBACK", "1"); }
    ~UpdateCheckProcess() override { qunsetenv("ZELVARNIS_UPDATE_CHECK_PLAIN_LOOPBACK"); }
    test::TestEnvironment env;
    QtProcessRunner processes;
    FeedServer server;

    // Each call builds a fresh check with the given program and time limit, then pumps the
    // scheduler for up to 30 s until the callback has set result. If it never does, the failed
    // expectation is recorded and a failure result is returned so the caller's checks still run.
    UpdateCheckResult check(const QString& program, const QUrl& feed,
                            std::chrono::milliseconds limit = ProcessUpdateCheck::kCheckTimeLimit) {
        ProcessUpdateCheck updateCheck(processes, env.scheduler(), program, limit);
        std::optional<UpdateCheckResult> result;
        // The request carries the feed, the User-Agent the server later records, and the current
        // version: a feed item of 390 is newer than 383, while an item of exactly 383 is up to
        // date.
        updateCheck.run({feed, QStringLiteral("ZelVarnis 383"), QStringLiteral("383")},
                        [&](const UpdateCheckResult& r) { result = r; });
        EXPECT_TRUE(pumpUntil(
            env.scheduler(), [&] { return result.has_value(); }, 30'000));
        return result.value_or(UpdateCheckResult::failure(QStringLiteral("no answer in the test's time")));
    }
    UpdateCheckResult check(const QUrl& feed) { return check(QStringLiteral(ZV_UPDATE_CHECK_PATH), feed); }
};

} // namespace

TEST_F(UpdateCheckProcess, TellsTheNewestReleaseOfTheFeed) {
    server.serve("200 OK", R"(<rss><channel>
        <item><enclosure version="390" shortVersionString="1.30"/><link>https://mornvale.studio/zelvarnis</link></item>
        <item><enclosure version="380" shortVersionString="1.28"/></item></channel></rss>)");
    const UpdateCheckResult result = check(server.url());
    EXPECT_EQ(result.outcome, UpdateCheckResult::Outcome::updateAvailable) << result.error.toStdString();
    EXPECT_EQ(result.item, (UpdateFeedItem{"390", "1.30", "https://mornvale.studio/zelvarnis"}));
    EXPECT_EQ(server.header("User-Agent"), "ZelVarnis 383");

    server.serve("200 OK", R"(<rss><channel><item><enclosure version="383"/></item></channel></rss>)");
    EXPECT_EQ(check(server.url()).outcome, UpdateCheckResult::Outcome::upToDate);
}

TEST_F(UpdateCheckProcess, AFailedCheckSaysWhy) {
    struct Case {
        QByteArray status, body;
        QUrl feed;
        QString error; // contained in the answer's reason
    };
    // The first two cases carry their own feed address, a file URL and plain http to an address
    // off loopback. The others leave the feed empty and use the local server, with a 404, a body
    // that is not a feed, and a body of over 2 MiB (2 * 1024 * 1024 spaces plus the tags).
    const Case cases[] = {
        {"200 OK", "<rss>", QUrl(QStringLiteral("file:///etc/passwd")), QStringLiteral("Invalid feed address")},
        {"200 OK", "<rss>", QUrl(QStringLiteral("http://192.0.2.1/feed.xml")),
         QStringLiteral("Update feeds are read only over https")},
        {"404 Not Found", "", {}, QStringLiteral("Not Found")},
        {"200 OK", "not a feed <", {}, QStringLiteral("The update feed could not be read")},
        {"200 OK",
         "<rss>" + QByteArray(2 * 1024 * 1024, ' ') + "</rss>",
         {},
         QStringLiteral("The update feed is too large")},
    };
    for (const Case& c : cases) {
        server.serve(c.status, c.body);
        // An empty feed in a case selects the local server's address.
        const UpdateCheckResult result = check(c.feed.isEmpty() ? server.url() : c.feed);
        EXPECT_EQ(result.outcome, UpdateCheckResult::Outcome::failed) << c.error.toStdString();
        EXPECT_TRUE(result.error.contains(c.error)) << result.error.toStdString();
    }
}

TEST_F(UpdateCheckProcess, ASlowFeedEndsWithTheChecksOwnDeadline) {
    // A byte every half second keeps any per-transfer timeout from firing:
    // only a deadline for the whole check ends it, well before the kill.
    server.trickle();
    QElapsedTimer elapsed;
    elapsed.start();
    // The limit is 2 s instead of the default, and the 20 s bound on elapsed time shows that the
    // check's own deadline ended it.
    const UpdateCheckResult result = check(QStringLiteral(ZV_UPDATE_CHECK_PATH), server.url(), std::chrono::seconds(2));
    EXPECT_EQ(result.outcome, UpdateCheckResult::Outcome::failed);
    EXPECT_TRUE(result.error.contains("did not answer within 2 s")) << result.error.toStdString();
    EXPECT_LT(elapsed.elapsed(), 20'000);
    // A User-Agent header shows the request reached the server, so the failure comes from the
    // deadline and not from a refused connection.
    EXPECT_FALSE(server.header("User-Agent").isEmpty()) << "the feed was never asked";
}

TEST_F(UpdateCheckProcess, AProgramThatGivesNoReadableAnswerFailsTheCheck) {
    const struct {
        QString program;
        QString error;
    } cases[] = {
        {QStringLiteral("/nonexistent/ZelVarnisUpdateCheck"), QStringLiteral("could not be started")},
        {QStringLiteral("/bin/echo"), QStringLiteral("ended without an answer")},     // not an answer
        {QStringLiteral("/usr/bin/yes"), QStringLiteral("ended without an answer")},  // endless output, killed
        {QStringLiteral("/bin/false"), QStringLiteral("ended without an answer")},
    };
    for (const auto& c : cases) {
        const UpdateCheckResult result = check(c.program, server.url());
        EXPECT_EQ(result.outcome, UpdateCheckResult::Outcome::failed) << c.program.toStdString();
        EXPECT_TRUE(result.error.contains(c.error)) << c.program.toStdString() << ": " << result.error.toStdString();
    }
}
