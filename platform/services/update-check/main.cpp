// One update check, in a process of its own: fetches the feed, compares its
// newest release with ours, prints the answer as one line of JSON and exits.
// The application runs it when a check is due, so the network libraries never
// stay in the application.
//
//   ZelVarnisUpdateCheck --feed URL --user-agent TEXT --current-version BUILD
//
// Exits 0 with an answer (also when the check failed: the answer says why),
// 2 on a usage error.
#include "platform/services/UpdateFeed.h"
#include "platform/services/linux/NetworkFeedFetcher.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace {

constexpr qsizetype kMaxArgumentLength = 4096;

struct Arguments {
    QUrl feed;
    QString userAgent;
    QString currentVersion;
};

std::optional<Arguments> parse(const QStringList& arguments) {
    Arguments parsed;
    bool feed = false, agent = false, version = false;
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
        std::fprintf(stderr, "usage: ZelVarnisUpdateCheck --feed URL --user-agent TEXT --current-version BUILD\n");
        return 2;
    }
    zv::NetworkFeedFetcher fetcher;
    fetcher.fetch(arguments->feed, arguments->userAgent,
                  [&](const std::optional<QByteArray>& body, const QString& error) {
                      const QByteArray answer =
                          zv::UpdateFeed::encode(zv::UpdateFeed::resultOf(body, error, arguments->currentVersion));
                      std::fwrite(answer.constData(), 1, static_cast<std::size_t>(answer.size()), stdout);
                      std::fflush(stdout);
                      // The answer may come before the event loop runs.
                      QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
                  });
    return app.exec();
}
