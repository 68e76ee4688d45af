#pragma once

#include "platform/foundation/Process.h"
#include "platform/foundation/Scheduler.h"

#include <QHash>
#include <vector>

namespace zv::test {

// The handle of a child that has already ended.
class FinishedProcessHandle final : public ProcessHandle {
public:
    qint64 processId() const override { return 4242; }
    bool isRunning() const override { return false; }
    void terminate() override {}
    void kill() override {}
};

// Records every program asked for and answers with the result configured for
// its path (a default result otherwise). Asynchronous results arrive through
// the scheduler's main queue, as the real runner's do.
class FakeProcessRunner final : public ProcessRunner {
public:
    explicit FakeProcessRunner(Scheduler& scheduler) : scheduler_(scheduler) {}

    void setResult(const QString& program, ProcessResult result) { results_[program] = std::move(result); }
    void setDefaultResult(ProcessResult result) { defaultResult_ = std::move(result); }

    std::shared_ptr<ProcessHandle> start(const ProcessSpec& spec, ProcessCallbacks callbacks) override;
    ProcessResult run(const ProcessSpec& spec, std::chrono::milliseconds timeLimit) override;

    std::vector<ProcessSpec> started; // in order, both kinds of run
    std::vector<bool> wasSynchronous;

private:
    ProcessResult resultFor(const QString& program) const;
    Scheduler& scheduler_;
    QHash<QString, ProcessResult> results_;
    ProcessResult defaultResult_{true, false, false, 0, {}, {}, {}};
};

} // namespace zv::test
