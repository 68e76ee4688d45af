#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace zv {
namespace {

struct LogState {
    std::mutex mutex;
    std::map<int, Log::Sink> sinks;
    int nextId = 1;
    std::atomic<bool> standardError{true};
};

LogState& state() {
    static LogState s;
    return s;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Default:
        return "default";
    case LogLevel::Error:
        return "error";
    case LogLevel::Fault:
        return "fault";
    }
    return "?";
}

} // namespace

void Log::write(LogLevel level, const QString& category, const QString& message) {
    LogRecord record{level, category, message};
    std::vector<Sink> sinks;
    {
        std::lock_guard lock(state().mutex);
        for (const auto& [id, sink] : state().sinks)
            sinks.push_back(sink);
    }
    for (const auto& sink : sinks)
        sink(record);
    if (state().standardError.load() && level != LogLevel::Debug) {
        const QByteArray line = QStringLiteral("[%1] %2: %3\n")
                                    .arg(QLatin1String(levelName(level)), category, message)
                                    .toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    }
}

int Log::addSink(Sink sink) {
    std::lock_guard lock(state().mutex);
    const int id = state().nextId++;
    state().sinks.emplace(id, std::move(sink));
    return id;
}

void Log::removeSink(int id) {
    std::lock_guard lock(state().mutex);
    state().sinks.erase(id);
}

void Log::setStandardErrorEnabled(bool enabled) { state().standardError = enabled; }

void fatal(const QString& message) {
    Log::write(LogLevel::Fault, QStringLiteral("fatal"), message);
    const QByteArray line = ("Fatal error: " + message + "\n").toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    std::abort();
}

LogCapture::LogCapture() {
    sinkId_ = Log::addSink([this](const LogRecord& record) {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    });
}

LogCapture::~LogCapture() { Log::removeSink(sinkId_); }

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool LogCapture::contains(const QString& text) const { return count(text) > 0; }

int LogCapture::count(const QString& text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : records_)
        if (r.message.contains(text))
            ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

} // namespace zv
