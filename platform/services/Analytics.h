#pragma once

#include "platform/foundation/Clock.h"

#include <QMap>
#include <QString>
#include <mutex>

namespace zv {

using EventProperties = QMap<QString, QString>;

// Usage analytics: named events with string properties.
class Analytics {
public:
    virtual ~Analytics() = default;
    // Starts recording with the application secret. Without a secret nothing
    // is recorded.
    virtual void start(const QString& appSecret) = 0;
    virtual void trackEvent(const QString& name, const EventProperties& properties = {}) = 0;
};

// Appends each event as one JSON object per line to a local file. The secret
// only switches recording on; it is never written anywhere.
class JsonLinesAnalytics final : public Analytics {
public:
    JsonLinesAnalytics(QString path, const Clock& clock);
    void start(const QString& appSecret) override;
    void trackEvent(const QString& name, const EventProperties& properties = {}) override;
    bool isStarted() const;

private:
    QString path_;
    const Clock& clock_;
    mutable std::mutex mutex_;
    bool started_ = false;
};

} // namespace zv
