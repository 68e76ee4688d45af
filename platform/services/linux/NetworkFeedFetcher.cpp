#include "platform/services/linux/NetworkFeedFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace zv {

NetworkFeedFetcher::NetworkFeedFetcher() = default;

NetworkFeedFetcher::~NetworkFeedFetcher() = default;

void NetworkFeedFetcher::fetch(const QUrl& url, const QString& userAgent, Completion completion) {
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        completion(std::nullopt, QStringLiteral("Invalid feed address"));
        return;
    }
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
        body->append(reply->readAll());
        if (body->size() > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, body, completion] {
        reply->deleteLater();
        body->append(reply->readAll());
        if (body->size() > kMaxFeedBytes) {
            completion(std::nullopt, QStringLiteral("The update feed is too large"));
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
