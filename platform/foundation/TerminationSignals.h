#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace zv {

// The signals that ask the process to end (SIGTERM and SIGHUP at logout,
// SIGINT from a terminal), turned into a call on the event loop of the
// thread that made this, so that they end the process as a quit does (which
// keeps what waits to be saved). The handler itself only writes the signal's
// number into a pipe. Further signals reach the event loop the same way and
// never cut the quit short. The first one also starts a watchdog: whatever
// the event loop is doing (a quit that hangs, or a thread that never comes
// back to the loop to take the request up), the process ends kQuitBound
// after it. What waits to be saved lives on that thread, and nothing can
// read it safely while the thread is stopped somewhere unknown, so the
// watchdog only says so on standard error and ends the process (exit
// status 128 + the signal). One at a time in a process; the default actions
// come back, and the watchdog is called off, when it goes.
class TerminationSignals {
public:
    using Handler = std::function<void(int signal)>;
    // A logout gives the session's programs a few seconds before it kills them.
    static constexpr std::chrono::milliseconds kQuitBound{4500};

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
    bool watchdogMade_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    QString problem_;
};

} // namespace zv
