#include "platform/foundation/TerminationSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zv {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's write end as the handler sees it; -1 while nobody listens.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

extern "C" void onTerminationSignal(int signal) {
    // Only async-signal-safe calls here; errno is the interrupted code's.
    const int savedErrno = errno;
    const int fd = signalPipe.load(std::memory_order_relaxed);
    const unsigned char number = static_cast<unsigned char>(signal);
    if (fd >= 0 && ::write(fd, &number, 1) < 0) {
        // A full pipe already holds a request to end: nothing is lost.
    }
    errno = savedErrno;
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
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the next one of the same signal takes its default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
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
