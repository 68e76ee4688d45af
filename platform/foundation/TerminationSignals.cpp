#include "platform/foundation/TerminationSignals.h"

#include "platform/foundation/Log.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace zv {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
// What the watchdog's timer sends when the quit is overdue.
constexpr int kOverdueSignal = SIGALRM;

// The pipe's write end as the handler sees it; -1 while nobody listens.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");
// The first request to end, 0 before one came; it starts the watchdog.
std::atomic<int> firstRequest{0};
// Set before the handlers are installed, read by them.
timer_t watchdog{};
std::atomic<bool> watchdogMade{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads it");

extern "C" void onTerminationSignal(int signal) {
    // Only async-signal-safe calls here; errno is the interrupted code's.
    const int savedErrno = errno;
    const int fd = signalPipe.load(std::memory_order_relaxed);
    const unsigned char number = static_cast<unsigned char>(signal);
    if (fd >= 0 && ::write(fd, &number, 1) < 0) {
        // A full pipe already holds a request to end: nothing is lost.
    }
    int none = 0;
    if (firstRequest.compare_exchange_strong(none, signal) && watchdogMade.load()) {
        const auto bound = TerminationSignals::kQuitBound;
        itimerspec due{};
        due.it_value.tv_sec = static_cast<time_t>(bound.count() / 1000);
        due.it_value.tv_nsec = static_cast<long>(bound.count() % 1000) * 1000000L;
        ::timer_settime(watchdog, 0, &due, nullptr);
    }
    errno = savedErrno;
}

extern "C" void onQuitOverdue(int) {
    const int request = firstRequest.load();
    if (request == 0)
        return; // not the watchdog's: nobody asked to end
    static const char message[] = "ZelVarnis: the quit did not end in time after the request to end it; "
                                  "ending now, without saving what still waited\n";
    if (::write(STDERR_FILENO, message, sizeof message - 1) < 0) {
        // Nothing more can be said.
    }
    ::_exit(128 + request);
}

QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

TerminationSignals::TerminationSignals(Handler handler) : handler_(std::move(handler)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        problem_ = systemError("pipe");
        return;
    }
    int expected = -1;
    if (!signalPipe.compare_exchange_strong(expected, ends[1])) {
        ::close(ends[0]);
        ::close(ends[1]);
        problem_ = QStringLiteral("the termination signals are caught elsewhere in this process");
        return;
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });

    firstRequest.store(0);
    struct sigaction overdue {};
    overdue.sa_handler = onQuitOverdue;
    sigemptyset(&overdue.sa_mask);
    sigevent timerEvent{};
    timerEvent.sigev_notify = SIGEV_SIGNAL;
    timerEvent.sigev_signo = kOverdueSignal;
    watchdogMade_ = ::sigaction(kOverdueSignal, &overdue, nullptr) == 0 &&
                    ::timer_create(CLOCK_MONOTONIC, &timerEvent, &watchdog) == 0;
    if (!watchdogMade_)
        logError(QStringLiteral("A quit that hangs after a logout will not be ended: %1")
                     .arg(systemError("the watchdog's timer")));
    watchdogMade.store(watchdogMade_);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESETHAND: a second signal during the quit must not end the
    // process before the quit has kept what waits; the watchdog bounds it.
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        if (::sigaction(signal, &action, nullptr) != 0 && problem_.isEmpty())
            problem_ = systemError("sigaction");
}

TerminationSignals::~TerminationSignals() {
    if (writeEnd_ < 0)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    if (watchdogMade_) {
        watchdogMade.store(false);
        ::timer_delete(watchdog);
        ::sigaction(kOverdueSignal, &action, nullptr);
    }
    firstRequest.store(0);
    notifier_.reset();
    signalPipe.store(-1);
    ::close(writeEnd_);
    ::close(readEnd_);
}

void TerminationSignals::drain() {
    unsigned char numbers[64];
    for (;;) {
        const ssize_t n = ::read(readEnd_, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            if (handler_)
                handler_(numbers[i]);
    }
}

QString TerminationSignals::nameOf(int signal) {
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

} // namespace zv
