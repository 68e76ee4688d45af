#include "platform/services/linux/NetworkFeedFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace zv {

NetworkFeedFetcher::NetworkFeedFetcher() : NetworkFeedFetcher(Options{}) {}

NetworkFeedFetcher::NetworkFeedFetcher(Options options) : options_(options) {}

NetworkFeedFetcher::~NetworkFeedFetcher() = default;

void NetworkFeedFetcher::fetch(const QUrl& url, const QString& userAgent, Completion completion) {
    if (const auto refused = UpdateFeed::refusal(url, options_.plainLoopback)) {
        completion(std::nullopt, *refused);
        return;
    }
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setTransferTimeout(static_cast<int>(options_.timeLimit.count()));
    // A redirection may only keep the feed as safe as it was: https stays https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    auto body = std::make_shared<QByteArray>();
    auto late = std::make_shared<bool>(false);
    // One deadline for everything (resolving, connecting, redirections and
    // the body): the transfer timeout alone restarts with every byte.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, late] {
        *late = true;
        reply->abort();
    });
    deadline->start(options_.timeLimit);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
        body->append(reply->readAll());
        if (body->size() > kMaxFeedBytes)
            reply->abort();
    });
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.timeLimit).count();
    connect(reply, &QNetworkReply::finished, this, [reply, body, late, seconds, completion] {
        reply->deleteLater();
        body->append(reply->readAll());
        if (body->size() > kMaxFeedBytes) {
            completion(std::nullopt, QStringLiteral("The update feed is too large"));
            return;
        }
        if (*late) {
            completion(std::nullopt, QStringLiteral("The update feed did not answer within %1 s").arg(seconds));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            completion(std::nullopt, reply->errorString());
            return;
        }
        completion(*body, {});
    });
}

} // namespace zv
