#pragma once

#include "platform/services/UpdateFeed.h"

#include <QObject>
#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace zv {

// Fetches an https feed with a size limit and one deadline for the whole
// fetch (a feed that keeps sending a byte now and then ends with it too);
// never blocks.
class NetworkFeedFetcher final : public QObject, public FeedFetcher {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFeedBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds kTimeLimit{30'000};

    struct Options {
        std::chrono::milliseconds timeLimit = kTimeLimit;
        // Also http on the loopback address (tests serve feeds there).
        bool plainLoopback = false;
    };

    NetworkFeedFetcher();
    explicit NetworkFeedFetcher(Options options);
    ~NetworkFeedFetcher() override;
    void fetch(const QUrl& url, const QString& userAgent, Completion completion) override;

private:
    Options options_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace zv
