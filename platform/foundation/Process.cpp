/*
 * start() creates a heap QProcess and connects its signals to lambdas that share a ProcessResult,
 * the callbacks and a finishedOnce flag through shared_ptrs, so that data lives as long as any
 * connection does. Output is appended to the result and also forwarded chunk by chunk. finish()
 * schedules the process for deletion and calls onFinished at most once. The returned handle
 * watches the QProcess through a QPointer, so after deletion it reports no process instead of
 * using freed memory. run() instead blocks on a stack QProcess with the waitFor calls.
 */
#include "platform/foundation/Process.h"

#include <QObject>
#include <QPointer>
#include <QProcess>

namespace zv {
namespace {

void configure(QProcess& process, const ProcessSpec& spec) {
    process.setProgram(spec.program);
    process.setArguments(spec.arguments);
    if (spec.environment)
        process.setProcessEnvironment(*spec.environment);
}

class QtProcessHandle final : public ProcessHandle {
public:
    explicit QtProcessHandle(QProcess* process) : process_(process) {}
    ~QtProcessHandle() override = default;
    // After the QProcess has been deleted, processId() gives 0, isRunning() gives false, and
    // terminate() and kill() do nothing.
    qint64 processId() const override { return process_ ? process_->processId() : 0; }
    bool isRunning() const override { return process_ && process_->state() != QProcess::NotRunning; }
    void terminate() override {
        if (process_)
            process_->terminate();
    }
    void kill() override {
        if (process_)
            process_->kill();
    }

private:
    QPointer<QProcess> process_;
};

} // namespace

std::shared_ptr<ProcessHandle> QtProcessRunner::start(const ProcessSpec& spec, ProcessCallbacks callbacks) {
    auto* process = new QProcess();
    configure(*process, spec);
    auto result = std::make_shared<ProcessResult>();
    auto cb = std::make_shared<ProcessCallbacks>(std::move(callbacks));
    // Both the finished and the errorOccurred handlers may reach finish(). The flag turns any
    // second call into a no-op, so onFinished runs once.
    auto finishedOnce = std::make_shared<bool>(false);

    auto finish = [process, result, cb, finishedOnce] {
        if (*finishedOnce)
            return;
        *finishedOnce = true;
        // Uses deleteLater rather than delete, because finish() can run inside a signal emitted by
        // this same process.
        process->deleteLater();
        if (cb->onFinished)
            cb->onFinished(*result);
    };

    auto drainOutput = [process, result, cb] {
        const QByteArray chunk = process->readAllStandardOutput();
        result->standardOutput += chunk;
        // Empty reads are added to the result but are not forwarded as chunks.
        if (cb->onStandardOutput && !chunk.isEmpty())
            cb->onStandardOutput(chunk);
    };
    auto drainError = [process, result, cb] {
        const QByteArray chunk = process->readAllStandardError();
        result->standardError += chunk;
        if (cb->onStandardError && !chunk.isEmpty())
            cb->onStandardError(chunk);
    };
    // The process is the context object, so these connections end when it is deleted.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, drainOutput);
    QObject::connect(process, &QProcess::readyReadStandardError, process, drainError);
    QObject::connect(process, &QProcess::finished, process,
                     [process, result, finish, drainOutput, drainError](int exitCode, QProcess::ExitStatus status) {
                         // What is still buffered belongs before the end.
                         drainOutput();
                         drainError();
                         result->started = true;
                         result->exitStatus = exitCode;
                         result->crashed = status == QProcess::CrashExit;
                         if (result->crashed)
                             result->errorText = process->errorString();
                         finish();
                     });
    // Only FailedToStart is handled here. A crash reaches finish() through the finished signal,
    // which records errorString() there.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, result, finish](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            result->started = false;
            result->errorText = process->errorString();
            // Never report back from inside start(): the caller holds no handle yet.
            QMetaObject::invokeMethod(process, finish, Qt::QueuedConnection);
        }
    });

    process->start(QIODevice::ReadWrite);
    if (!spec.standardInput.isEmpty())
        process->write(spec.standardInput);
    // Closing the write channel sends end-of-file, so a program that reads its standard input to
    // the end does not wait forever.
    process->closeWriteChannel();
    return std::make_shared<QtProcessHandle>(process);
}

ProcessResult QtProcessRunner::run(const ProcessSpec& spec, std::chrono::milliseconds timeLimit) {
    ProcessResult result;
    QProcess process;
    configure(process, spec);
    process.start(QIODevice::ReadWrite);
    // Each wait gets the full limit. With 5000 ms, starting may take up to 5 s and finishing
    // another 5 s, plus up to 1 s after a kill.
    if (!process.waitForStarted(static_cast<int>(timeLimit.count()))) {
        // started stays false and exitStatus stays -1, so succeeded() is false.
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    if (!spec.standardInput.isEmpty())
        process.write(spec.standardInput);
    process.closeWriteChannel();
    if (!process.waitForFinished(static_cast<int>(timeLimit.count()))) {
        process.kill();
        process.waitForFinished(1000);
        result.timedOut = true;
        result.errorText = QStringLiteral("timed out");
    }
    // Output is read in one piece after the end, including what was buffered when a timed-out
    // process was killed.
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    result.exitStatus = process.exitCode();
    // A killed process ends as a crash exit, so the timeout case is kept apart: it reports
    // timedOut and not crashed.
    result.crashed = !result.timedOut && process.exitStatus() == QProcess::CrashExit;
    return result;
}

} // namespace zv
