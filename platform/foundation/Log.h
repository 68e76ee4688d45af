#pragma once

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

namespace zv {

enum class LogLevel { Debug, Info, Default, Error, Fault };

struct LogRecord {
    LogLevel level;
    QString category;
    QString message;
};

// The diagnostics log. Messages go to every installed sink (standard error by
// default). Safe from any thread. Sinks must not log themselves.
class Log {
public:
    using Sink = std::function<void(const LogRecord&)>;

    static void write(LogLevel level, const QString& category, const QString& message);
    static int addSink(Sink sink);
    static void removeSink(int id);
    // Standard error is on unless turned off (the tests keep their output clean).
    static void setStandardErrorEnabled(bool enabled);
};

inline void logDebug(const QString& message, const QString& category = QStringLiteral("app")) {
    Log::write(LogLevel::Debug, category, message);
}
inline void logInfo(const QString& message, const QString& category = QStringLiteral("app")) {
    Log::write(LogLevel::Info, category, message);
}
inline void logDefault(const QString& message, const QString& category = QStringLiteral("app")) {
    Log::write(LogLevel::Default, category, message);
}
inline void logError(const QString& message, const QString& category = QStringLiteral("app")) {
    Log::write(LogLevel::Error, category, message);
}

// Stops the program with the message, as a failed precondition does.
[[noreturn]] void fatal(const QString& message);

// Collects every record written while it lives; for tests.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    bool contains(const QString& text) const;
    int count(const QString& text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    int sinkId_ = -1;
};

} // namespace zv
