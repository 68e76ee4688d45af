#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zv {

// A program to run: an absolute path and its argument vector. There is no
// shell anywhere in between.
struct ProcessSpec {
    QString program;
    QStringList arguments;
    QByteArray standardInput;
    std::optional<QProcessEnvironment> environment;
};

struct ProcessResult {
    bool started = false;     // false: the program could not be started at all
    bool crashed = false;     // ended by a signal
    bool timedOut = false;    // killed after the time limit (synchronous runs)
    int exitStatus = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorText;        // why it did not start or did not end normally

    bool succeeded() const { return started && !crashed && !timedOut && exitStatus == 0; }
};

// A running child. Callbacks arrive on the main thread.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;
    virtual qint64 processId() const = 0;
    virtual bool isRunning() const = 0;
    virtual void terminate() = 0;
    virtual void kill() = 0;
};

struct ProcessCallbacks {
    std::function<void(const QByteArray& chunk)> onStandardOutput; // each chunk as it arrives
    std::function<void(const QByteArray& chunk)> onStandardError;
    std::function<void(const ProcessResult&)> onFinished;          // exactly once
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Starts the program; onFinished follows once, on the main thread, also
    // when the program could not be started. Main thread only.
    virtual std::shared_ptr<ProcessHandle> start(const ProcessSpec& spec, ProcessCallbacks callbacks) = 0;
    // Runs the program to its end, blocking the caller for at most the limit;
    // a program still running then is killed.
    virtual ProcessResult run(const ProcessSpec& spec, std::chrono::milliseconds timeLimit) = 0;
};

// The real runner, on QProcess.
class QtProcessRunner final : public ProcessRunner {
public:
    std::shared_ptr<ProcessHandle> start(const ProcessSpec& spec, ProcessCallbacks callbacks) override;
    ProcessResult run(const ProcessSpec& spec, std::chrono::milliseconds timeLimit) override;
};

} // namespace zv
