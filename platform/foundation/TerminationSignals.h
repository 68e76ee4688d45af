#pragma once

#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace zv {

// The signals that ask the process to end (SIGTERM and SIGHUP at logout,
// SIGINT from a terminal), turned into a call on the event loop of the
// thread that made this, so that they end the process as a quit does. The
// handler itself only writes the signal's number into a pipe. A second
// delivery of the same signal ends the process at once, as it would without
// us: a quit that hangs can still be ended. One at a time in a process; the
// default actions come back when it goes.
class TerminationSignals {
public:
    using Handler = std::function<void(int signal)>;

    explicit TerminationSignals(Handler handler = {});
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Empty when the signals are caught, else why not (they then end the process as before).
    const QString& problem() const { return problem_; }
    // May be set after the signals are caught: a signal that came before waits for the event loop.
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    static QString nameOf(int signal);

private:
    void drain();

    Handler handler_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QString problem_;
};

} // namespace zv
