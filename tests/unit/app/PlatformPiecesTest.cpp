#include "Zel_Varnis/core/Utilities.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/linux/StatusMenuWindow.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Updater.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/VirtualTime.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace zv;

namespace {

TEST(StatusMenuPlacementTest, StaysOnScreenAndOpensUpwardsFromABottomTray) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char* name;
        QRect anchor;
        QSize content;
        QRect expected;
    };
    const Case cases[] = {
        {"under an icon on the left", {100, 0, 24, 24}, {340, 300}, {100, 24, 340, 300}},
        {"pushed in from the right edge", {1250, 0, 24, 24}, {340, 300}, {940, 24, 340, 300}},
        {"above an icon at the bottom", {1250, 776, 24, 24}, {340, 300}, {940, 476, 340, 300}},
        // Taller than the screen: as tall as the room under the icon, never over it.
        {"capped below a top icon", {100, 0, 24, 24}, {340, 2000}, {100, 24, 340, 776}},
        {"capped above a bottom icon", {1250, 776, 24, 24}, {340, 2000}, {940, 0, 340, 776}},
        {"below an icon in a bar outside the area", {100, -24, 24, 24}, {340, 2000}, {100, 0, 340, 800}},
        {"on the roomier side of a mid-screen icon", {600, 500, 24, 24}, {340, 600}, {600, 0, 340, 500}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusMenuWindow::placement(c.anchor, QPoint(0, c.anchor.height()), c.content, screen), c.expected)
            << c.name;
}

TEST(StatusMenuWindowTest, FollowsItsViewsSizeAndReportsItsClose) {
    StatusMenuWindow window;
    QWidget panel;
    panel.resize(340, 300);
    window.setView(&panel);
    int closes = 0;
    QObject::connect(&window, &StatusMenuWindow::closed, [&] { ++closes; });
    window.openAt(QRect(100, 0, 24, 24), QPoint(0, 24));
    EXPECT_EQ(window.size(), QSize(340, 300));
    panel.resize(340, 420);
    EXPECT_EQ(window.size(), QSize(340, 420));
    window.hide();
    EXPECT_EQ(closes, 1);
    window.openAt(QRect(100, 0, 24, 24), QPoint(0, 24));
    QTest::keyClick(&window, Qt::Key_Escape); // closes like a menu
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closes, 2);
    window.setView(nullptr);
    EXPECT_EQ(panel.parent(), nullptr); // handed back, not deleted
}

TEST(StatusMenuWindowTest, OpensAtTheTopEachTimeAndFollowsOrClosesOnAScreenChange) {
    StatusMenuWindow window;
    QWidget panel;
    panel.resize(340, 3000);
    window.setView(&panel);
    int closes = 0;
    QObject::connect(&window, &StatusMenuWindow::closed, [&] { ++closes; });
    const QRect icon(100, 0, 24, 24);
    window.openAt(icon, QPoint(0, 24));
    EXPECT_GE(window.geometry().top(), icon.bottom() + 1) << "never over its icon";
    auto* scroll = window.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
    window.hide();
    window.openAt(icon, QPoint(0, 24));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);

    window.follow(QRect(200, 0, 24, 24)); // the icon moved
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry().left(), 200);
    EXPECT_EQ(closes, 1);
    window.follow(QRect(-5000, -5000, 24, 24)); // on no screen
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closes, 2);
    window.setView(nullptr);
}

TEST(UtilitiesTest, VersionAndBuildNeedBothTexts) {
    test::TestEnvironment env;
    EXPECT_EQ(appVersionAndBuild(env.bundle()), std::make_pair(QStringLiteral("1.29"), QStringLiteral("383")));
    const QString root = env.tempPath(QStringLiteral("bundle"));
    QDir().mkpath(root);
    QFile file(root + "/Info.plist");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
               "<string>1.29</string></dict></plist>");
    file.close();
    EXPECT_EQ(appVersionAndBuild(Bundle(root)), std::make_pair(QStringLiteral("?"), QStringLiteral("?")));
    EXPECT_EQ(appVersionAndBuild(Bundle(env.tempPath(QStringLiteral("none")))),
              std::make_pair(QStringLiteral("?"), QStringLiteral("?")));
}

TEST(UtilitiesTest, MenuBarTimesFollowTheClocksFormat) {
    test::TestEnvironment env;
    EXPECT_FALSE(MenuBarTimeFormatter(env.preferences()).usesFixedFormat());
    auto clock = UserDefaults::suite(env.preferences(), QString::fromLatin1(MenuBarTimeFormatter::kClockDomain));
    clock->set(QStringLiteral("DateFormat"), QStringLiteral("EEE HH:mm"));
    const MenuBarTimeFormatter fixed(env.preferences());
    EXPECT_TRUE(fixed.usesFixedFormat());
    EXPECT_EQ(fixed.string(QDateTime(QDate(2026, 1, 5), QTime(8, 5))), "08:05");
    clock->set(QStringLiteral("DateFormat"), QStringLiteral("h:mm a"));
    EXPECT_FALSE(MenuBarTimeFormatter(env.preferences()).usesFixedFormat());
}

TEST(UtilitiesTest, ShortTimesShowHoursAndMinutesInEveryLocale) {
    test::TestEnvironment env;
    const QDateTime afternoon(QDate(2026, 1, 5), QTime(13, 5, 9));
    // The C locale is what a session without LANG gets.
    const std::pair<QLocale, QString> cases[] = {{QLocale::c(), "13:05"},
                                                 {QLocale(QLocale::German, QLocale::Germany), "13:05"},
                                                 {QLocale(QLocale::English, QLocale::UnitedStates), "1:05"}};
    for (const auto& [locale, expected] : cases) {
        SCOPED_TRACE(qPrintable(locale.name()));
        const QString shown = MenuBarTimeFormatter(env.preferences(), locale).string(afternoon);
        EXPECT_TRUE(shown.startsWith(expected)) << qPrintable(shown);
        EXPECT_FALSE(shown.contains(QLatin1String("09"))) << "seconds shown: " << qPrintable(shown);
    }
}

TEST(UtilitiesTest, ResizingTheContentAnimatesAndKeepsTheTopEdge) {
    test::VirtualTime time;
    QWidget window;
    window.setGeometry(200, 150, 400, 300);
    window.show();
    const int top = window.frameGeometry().top();
    resizeWindowContent(&window, 400, 371);
    time.advance(std::chrono::milliseconds(kWindowResizeMs / 2));
    EXPECT_GT(window.height(), 300) << "the window glides";
    EXPECT_LT(window.height(), 371);
    EXPECT_EQ(window.frameGeometry().top(), top);
    time.advance(std::chrono::milliseconds(kWindowResizeMs));
    EXPECT_EQ(window.size(), QSize(400, 371));
    EXPECT_EQ(window.frameGeometry().top(), top);
    // A window not yet shown takes its size at once.
    QWidget hidden;
    hidden.setGeometry(10, 10, 100, 100);
    resizeWindowContent(&hidden, 200, 150);
    EXPECT_EQ(hidden.size(), QSize(200, 150));
    EXPECT_EQ(visibleNormalWindows(), 1);
    window.hide();
    EXPECT_EQ(visibleNormalWindows(), 0);
}

TEST(UpdaterTest, FindsTheNewestItemOfAFeed) {
    const QByteArray feed = R"(<?xml version="1.0"?>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle" version="2.0"><channel>
  <item><title>1.9</title><enclosure url="https://x/1.9.zip" sparkle:version="90" sparkle:shortVersionString="1.9"/></item>
  <item><title>1.10</title><sparkle:version>100</sparkle:version><sparkle:shortVersionString>1.10</sparkle:shortVersionString>
        <link>https://mornvale.studio/zelvarnis/1.10</link></item>
  <item><title>no version</title></item>
</channel></rss>)";
    const auto item = UpdateFeed::newestItem(feed);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->version, "100");
    EXPECT_EQ(item->shortVersion, "1.10");
    EXPECT_EQ(item->infoURL, "https://mornvale.studio/zelvarnis/1.10");
    EXPECT_FALSE(UpdateFeed::newestItem("<rss><channel><item><enclosure version=\"1\"/></item>"));
    EXPECT_FALSE(UpdateFeed::newestItem("not xml at all"));
    EXPECT_GT(UpdateFeed::compareVersions("1.10", "1.9"), 0);
    EXPECT_EQ(UpdateFeed::compareVersions("383", "383.0"), 0);
    EXPECT_LT(UpdateFeed::compareVersions("1.2b", "1.2c"), 0);
}

TEST(UpdaterTest, AChecksAnswerIsReadStrictly) {
    UpdateCheckResult available;
    available.outcome = UpdateCheckResult::Outcome::updateAvailable;
    available.item = UpdateFeedItem{"390", "1.30", "https://mornvale.studio/zelvarnis"};
    const auto back = UpdateFeed::decode(UpdateFeed::encode(available));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->outcome, available.outcome);
    EXPECT_EQ(back->item, available.item);
    const auto failed = UpdateFeed::decode(UpdateFeed::encode(UpdateCheckResult::failure("Host not found")));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->outcome, UpdateCheckResult::Outcome::failed);
    EXPECT_EQ(failed->error, "Host not found");

    const QByteArray refused[] = {
        "",
        "not json",
        "[\"upToDate\"]",
        R"({"outcome":"upToDate"})",                                  // an answer names the release it compared
        R"({"outcome":"failed"})",                                    // a failure says why
        R"({"outcome":"maybe","version":"1"})",
        R"({"outcome":"upToDate","version":383})",                    // mistyped
        R"({"outcome":"upToDate","version":"383","extra":"x"})",      // unknown member
        "{\"outcome\":\"upToDate\",\"version\":\"" + QByteArray(65, '9') + "\"}", // over its limit
        "{\"outcome\":\"failed\",\"error\":\"" + QByteArray(20000, 'x') + "\"}",   // too large
    };
    for (const QByteArray& text : refused)
        EXPECT_FALSE(UpdateFeed::decode(text)) << text.left(80).toStdString();
}

// Gives each check the answer the test hands it.
class StubCheck final : public UpdateCheck {
public:
    void run(const UpdateCheckRequest& request, Completion completion) override {
        ++checks;
        versions << request.currentVersion;
        pending = std::move(completion);
    }
    void answer(UpdateCheckResult::Outcome outcome) {
        UpdateCheckResult result;
        result.outcome = outcome;
        if (outcome == UpdateCheckResult::Outcome::failed)
            result.error = QStringLiteral("offline");
        else
            result.item = UpdateFeedItem{QStringLiteral("384"), QStringLiteral("1.30"), {}};
        auto completion = std::move(pending);
        completion(result);
    }
    int checks = 0;
    QStringList versions;
    Completion pending;
};

TEST(UpdaterTest, OnlyHttpsFeedsAndAddressesAreTaken) {
    const struct {
        const char* feed;
        bool plainLoopback;
        const char* refusal; // contained in the reason; nullptr: read
    } feeds[] = {
        {"https://mornvale.studio/api/release_manager/x.xml", false, nullptr},
        {"http://mornvale.studio/api/release_manager/x.xml", false, "only over https"},
        {"http://mornvale.studio/x.xml", true, "only over https"}, // loopback only, even for tests
        {"http://127.0.0.1:8080/x.xml", false, "only over https"},
        {"http://127.0.0.1:8080/x.xml", true, nullptr},
        {"http://[::1]:8080/x.xml", true, nullptr},
        {"HTTP://user:secret@example.org/x.xml", false, "only over https"},
        {"ftp://example.org/x.xml", false, "Invalid feed address"},
        {"file:///etc/passwd", false, "Invalid feed address"},
        {"https:///x.xml", false, "Invalid feed address"},
        {"", false, "Invalid feed address"},
    };
    for (const auto& c : feeds) {
        SCOPED_TRACE(c.feed);
        const auto refused = UpdateFeed::refusal(QUrl(QString::fromLatin1(c.feed)), c.plainLoopback);
        if (!c.refusal) {
            EXPECT_EQ(refused, std::nullopt);
            continue;
        }
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->contains(QLatin1String(c.refusal))) << refused->toStdString();
        EXPECT_FALSE(refused->contains("secret")) << "the address's password was told";
    }

    // The information address of a release: https or none.
    for (const char* link : {"http://mornvale.studio/1.30", "javascript:alert(1)", "https:relative", "/1.30"}) {
        const auto item = UpdateFeed::newestItem(QByteArray("<rss><channel><item><enclosure version=\"390\"/><link>") +
                                                 link + "</link></item></channel></rss>");
        ASSERT_TRUE(item) << link;
        EXPECT_EQ(item->infoURL, QString()) << link;
    }
}

TEST(UpdaterTest, ChecksInTheBackgroundOnlyWhenDueAndNeverTwiceAtOnce) {
    using Outcome = UpdateCheckResult::Outcome;
    test::TestEnvironment env;
    StubCheck check;
    std::vector<std::pair<Outcome, bool>> results;
    auto updater = std::make_unique<Updater>(env.scheduler(), check, env.defaults(), QStringLiteral("383"));
    updater->onResult = [&](const UpdateCheckResult& r, bool user) { results.push_back({r.outcome, user}); };
    updater->startBackgroundChecks();
    EXPECT_EQ(check.checks, 0); // not while the application starts
    env.advance(Updater::kFirstBackgroundCheckDelay);
    ASSERT_EQ(check.checks, 1) << "never checked before: due";
    EXPECT_EQ(check.versions.value(0), "383");
    updater->checkForUpdates(); // one is already running
    EXPECT_EQ(check.checks, 1);
    check.answer(Outcome::updateAvailable);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::make_pair(Outcome::updateAvailable, false));
    EXPECT_EQ(env.defaults().date(QLatin1String(Updater::kLastCheckDateKey)).value, env.scheduler().clock().now());

    env.advance(std::chrono::hours(23));
    EXPECT_EQ(check.checks, 1);
    env.advance(std::chrono::hours(1));
    EXPECT_EQ(check.checks, 2) << "a day after the feed answered";
    check.answer(Outcome::failed);
    EXPECT_EQ(results[1], std::make_pair(Outcome::failed, false));
    updater->checkForUpdates();
    check.answer(Outcome::upToDate);
    EXPECT_EQ(results[2], std::make_pair(Outcome::upToDate, true));

    // The next start, an hour later: the last answer is recent, nothing is due.
    env.advance(std::chrono::hours(1));
    updater = std::make_unique<Updater>(env.scheduler(), check, env.defaults(), QStringLiteral("383"));
    updater->startBackgroundChecks();
    env.advance(std::chrono::hours(22));
    EXPECT_EQ(check.checks, 3);
    env.advance(std::chrono::hours(1));
    EXPECT_EQ(check.checks, 4) << "a day after the user's check answered";
    check.answer(Outcome::upToDate);

    // Turned off by the user: nothing runs, however long it waits.
    env.defaults().set(QLatin1String(Updater::kAutomaticChecksKey), false);
    updater = std::make_unique<Updater>(env.scheduler(), check, env.defaults(), QStringLiteral("383"));
    updater->startBackgroundChecks();
    env.advance(std::chrono::hours(24 * 3));
    EXPECT_EQ(check.checks, 4);
    updater->checkForUpdates();
    EXPECT_EQ(check.checks, 5) << "the user's own check still runs";
}

TEST(SingleInstanceTest, ASecondLaunchAsksTheFirstToReopen) {
    test::TestEnvironment env;
    const QString path = env.tempPath(QStringLiteral("instance"));
    SingleInstance first(path);
    int reopens = 0;
    first.onReopen = [&] { ++reopens; };
    ASSERT_TRUE(first.start());
    // The second launch waits for the first's answer, so it asks from another thread.
    SingleInstance second(path);
    std::atomic<int> secondStarted{-1};
    std::thread launch([&] { secondStarted = second.start() ? 1 : 0; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopens == 1 && secondStarted >= 0; }, 10000));
    launch.join();
    EXPECT_EQ(secondStarted, 0);
    EXPECT_TRUE(second.reopenConfirmed());

    // Anything but the one message is ignored.
    QLocalSocket stranger;
    stranger.connectToServer(path);
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write(QByteArray(200, 'x') + "\nreopen\n");
    stranger.waitForBytesWritten(2000);
    QTest::qWait(100);
    EXPECT_EQ(reopens, 1);
}

TEST(SingleInstanceTest, AnInstanceStillStartingGetsTheRequestAndOneThatNeverAnswersIsReported) {
    test::TestEnvironment env;
    const QString path = env.tempPath(QStringLiteral("instance"));
    // The running instance holds its lock but listens only a moment later.
    const int lock = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    SingleInstance later(path);
    std::atomic<int> started{-1};
    std::thread launch([&] { started = later.start() ? 1 : 0; });
    QTest::qWait(300);
    QLocalServer server;
    int requests = 0;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [socket, &requests] {
            if (socket->readLine().trimmed() == SingleInstance::kReopenMessage) {
                ++requests;
                socket->write("ok\n");
                socket->disconnectFromServer();
            }
        });
    });
    ASSERT_TRUE(server.listen(path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return started >= 0; }, 10000));
    launch.join();
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(later.reopenConfirmed());
    EXPECT_EQ(requests, 1);

    // One that takes the request but never answers is not reported as asked.
    server.close();
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(path));
    SingleInstance unanswered(path);
    std::thread again([&] { EXPECT_FALSE(unanswered.start()); });
    again.join(); // the kernel queues its connection; nobody here answers it
    EXPECT_FALSE(unanswered.reopenConfirmed());
    ::close(lock);
}

TEST(SingleInstanceTest, ASocketLeftByADeadProcessIsTakenOver) {
    test::TestEnvironment env;
    const QString path = env.tempPath(QStringLiteral("instance"));
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(path);
    EXPECT_TRUE(instance.start());
}

} // namespace
