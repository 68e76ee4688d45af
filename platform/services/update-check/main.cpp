// One update check, in a process of its own: fetches the feed, compares its
// newest release with ours, prints the answer as one line of JSON and exits.
// The application runs it when a check is due, so the network libraries never
// stay in the application.
//
//   ZelVarnisUpdateCheck --feed URL --user-agent TEXT --current-version BUILD [--time-limit MS]
//
// Only https feeds are read. The whole check ends within its time limit (30 s,
// or less when given), whatever the feed does. Exits 0 with an answer (also
// when the check failed: the answer says why), 2 on a usage error.
// ZELVARNIS_UPDATE_CHECK_PLAIN_LOOPBACK=1 also reads http feeds on the
// loopback address, for tests.
#include "platform/services/UpdateFeed.h"
#include "platform/services/linux/NetworkFeedFetcher.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace {

constexpr qsizetype kMaxArgumentLength = 4096;

struct Arguments {
    QUrl feed;
    QString userAgent;
    QString currentVersion;
    std::chrono::milliseconds timeLimit = zv::NetworkFeedFetcher::kTimeLimit;
};

std::optional<Arguments> parse(const QStringList& arguments) {
    Arguments parsed;
    bool feed = false, agent = false, version = false, limit = false;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& name = arguments[i];
        const QString& value = arguments[i + 1];
        if (value.size() > kMaxArgumentLength)
            return std::nullopt;
        if (name == QLatin1String("--feed") && !feed) {
            parsed.feed = QUrl(value, QUrl::StrictMode);
            feed = true;
        } else if (name == QLatin1String("--user-agent") && !agent) {
            parsed.userAgent = value;
            agent = true;
        } else if (name == QLatin1String("--current-version") && !version) {
            parsed.currentVersion = value;
            version = true;
        } else if (name == QLatin1String("--time-limit") && !limit) {
            bool number = false;
            const qint64 ms = value.toLongLong(&number);
            if (!number || ms <= 0 || ms > zv::NetworkFeedFetcher::kTimeLimit.count())
                return std::nullopt;
            parsed.timeLimit = std::chrono::milliseconds(ms);
            limit = true;
        } else {
            return std::nullopt;
        }
    }
    if (!feed || !agent || !version || arguments.size() % 2 == 0)
        return std::nullopt;
    return parsed;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto arguments = parse(QCoreApplication::arguments());
    if (!arguments) {
        std::fprintf(stderr, "usage: ZelVarnisUpdateCheck --feed URL --user-agent TEXT --current-version BUILD "
                             "[--time-limit MS]\n");
        return 2;
    }
    bool answered = false;
    const auto answer = [&](const zv::UpdateCheckResult& result) {
        if (answered)
            return;
        answered = true;
        const QByteArray line = zv::UpdateFeed::encode(result);
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        std::fflush(stdout);
        // The answer may come before the event loop runs.
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    zv::NetworkFeedFetcher fetcher(
        {arguments->timeLimit, qEnvironmentVariable("ZELVARNIS_UPDATE_CHECK_PLAIN_LOOPBACK") == QLatin1String("1")});
    // Should the fetch not end at its deadline, the check still does, a little later.
    QTimer::singleShot(arguments->timeLimit + std::chrono::seconds(2), &app, [&] {
        answer(zv::UpdateCheckResult::failure(QStringLiteral("The update check did not end in time")));
    });
    fetcher.fetch(arguments->feed, arguments->userAgent,
                  [&](const std::optional<QByteArray>& body, const QString& error) {
                      answer(zv::UpdateFeed::resultOf(body, error, arguments->currentVersion));
                  });
    return app.exec();
}
