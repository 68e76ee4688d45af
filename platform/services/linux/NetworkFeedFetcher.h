#pragma once

#include "platform/services/UpdateFeed.h"

#include <QObject>
#include <memory>

class QNetworkAccessManager;

namespace zv {

// Fetches over HTTP(S) with a size limit and a time limit; never blocks.
class NetworkFeedFetcher final : public QObject, public FeedFetcher {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFeedBytes = 1024 * 1024;
    static constexpr int kTimeoutMs = 30'000;

    NetworkFeedFetcher();
    ~NetworkFeedFetcher() override;
    void fetch(const QUrl& url, const QString& userAgent, Completion completion) override;

private:
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace zv
