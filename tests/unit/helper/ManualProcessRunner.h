#pragma once

#include "platform/foundation/Process.h"

#include <vector>

namespace zv::test {

// Records every program started and lets the test end each one when it wants,
// with the status and output it chooses.
class ManualProcessRunner final : public ProcessRunner {
public:
    struct Started {
        ProcessSpec spec;
        ProcessCallbacks callbacks;
        bool finished = false;
    };

    std::shared_ptr<ProcessHandle> start(const ProcessSpec& spec, ProcessCallbacks callbacks) override;
    ProcessResult run(const ProcessSpec& spec, std::chrono::milliseconds timeLimit) override;

    void finish(std::size_t index, int status, const QByteArray& standardOutput = {},
                const QByteArray& standardError = {});

    std::vector<Started> started;
};

} // namespace zv::test
