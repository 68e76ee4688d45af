#pragma once

#include "platform/foundation/VirtualScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <sys/socket.h>
#include <utility>

namespace zv::test {

// Socket events come from the real event loop, posted work from the virtual
// scheduler: runs both until the condition holds, for at most a generous bound.
inline bool pumpUntil(VirtualScheduler& scheduler, const std::function<bool()>& condition, int limitMs = 10'000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        scheduler.runPending();
    }
    return true;
}

// Lets whatever is in flight arrive, for checks that something did not happen.
inline void pumpBriefly(VirtualScheduler& scheduler) {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        scheduler.runPending();
    }
}

inline std::pair<int, int> socketPair() {
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    return {fds[0], fds[1]};
}

} // namespace zv::test
