#include "platform/services/Analytics.h"

#include "platform/foundation/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace zv {

JsonLinesAnalytics::JsonLinesAnalytics(QString path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}

void JsonLinesAnalytics::start(const QString& appSecret) {
    std::lock_guard lock(mutex_);
    started_ = !appSecret.trimmed().isEmpty();
    if (!started_)
        logInfo(QStringLiteral("Analytics off: no application secret is configured"), QStringLiteral("analytics"));
}

bool JsonLinesAnalytics::isStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void JsonLinesAnalytics::trackEvent(const QString& name, const EventProperties& properties) {
    std::lock_guard lock(mutex_);
    if (!started_)
        return;
    QJsonObject props;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        props.insert(it.key(), it.value());
    QJsonObject event{{QStringLiteral("event"), name},
                      {QStringLiteral("time"), clock_.now().toString(Qt::ISODateWithMs)},
                      {QStringLiteral("properties"), props}};
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QFile file(path_);
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) {
        logError(QStringLiteral("Analytics event not recorded: %1").arg(file.errorString()), QStringLiteral("analytics"));
        return;
    }
    file.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace zv
