/*
 * Stands in for the process runner in tests by recording each request in started. start keeps the
 * callbacks and returns an already-finished handle, and the test later ends that entry through
 * finish with a status and output of its choosing. run is answered at once with status 0 and empty
 * output, and its entry is stored already marked finished, with no callbacks.
 */
#include "tests/unit/helper/ManualProcessRunner.h"
#include "tests/support/FakeProcessRunner.h"

namespace zv::test {

std::shared_ptr<ProcessHandle> ManualProcessRunner::start(const ProcessSpec& spec, ProcessCallbacks callbacks) {
    started.push_back({spec, std::move(callbacks)});
    return std::make_shared<FinishedProcessHandle>();
}

ProcessResult ManualProcessRunner::run(const ProcessSpec& spec, std::chrono::milliseconds) {
    started.push_back({spec, {}, true});
    return ProcessResult{true, false, false, 0, {}, {}, {}};
}

// Marks the entry finished before any callback runs, so a callback that inspects started sees it
// done. Non-empty output and then non-empty error are delivered, and onFinished always gets both.
// An index past the end throws std::out_of_range from at().
void ManualProcessRunner::finish(std::size_t index, int status, const QByteArray& standardOutput,
                                 const QByteArray& standardError) {
    // Copied: the callbacks may start the next program, which grows the list.
    const ProcessCallbacks callbacks = started.at(index).callbacks;
    started.at(index).finished = true;
    if (!standardOutput.isEmpty() && callbacks.onStandardOutput)
        callbacks.onStandardOutput(standardOutput);
    if (!standardError.isEmpty() && callbacks.onStandardError)
        callbacks.onStandardError(standardError);
    if (callbacks.onFinished)
        callbacks.onFinished(ProcessResult{true, false, false, status, standardOutput, standardError, {}});
}

} // namespace zv::test
