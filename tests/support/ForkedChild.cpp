#include "tests/support/ForkedChild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv::test {
namespace {

QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString inForkedChild(const std::function<QString()>& body, int timeoutSeconds) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return systemError("pipe");
    const pid_t child = ::fork();
    if (child < 0)
        return systemError("fork");
    if (child == 0) {
        ::close(channel[0]);
        const QByteArray report = body().toUtf8();
        qsizetype done = 0;
        while (done < report.size()) {
            const ssize_t n = ::write(channel[1], report.constData() + done, static_cast<size_t>(report.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        // No exit handlers: they belong to the parent's test run.
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray report;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{channel[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        report.append(buffer, n);
    }
    ::close(channel[0]);
    if (timedOut)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        return QStringLiteral("the child did not finish within %1 s").arg(timeoutSeconds);
    if (WIFSIGNALED(status))
        return QStringLiteral("the child died of signal %1 (%2)")
            .arg(WTERMSIG(status))
            .arg(QLatin1String(::strsignal(WTERMSIG(status))));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the child exited with %1: %2").arg(WEXITSTATUS(status)).arg(QString::fromUtf8(report));
    return QString::fromUtf8(report);
}

QString becomeUnprivileged() {
    // Not root: already a user whom a folder's mode stops.
    if (::geteuid() != 0)
        return {};
    if (::setgroups(0, nullptr) != 0)
        return systemError("setgroups");
    if (::setresgid(kUnprivilegedGid, kUnprivilegedGid, kUnprivilegedGid) != 0)
        return systemError("setresgid");
    if (::setresuid(kUnprivilegedUid, kUnprivilegedUid, kUnprivilegedUid) != 0)
        return systemError("setresuid");
    if (::geteuid() != kUnprivilegedUid)
        return QStringLiteral("still running as %1").arg(::geteuid());
    return {};
}

bool handToUnprivileged(const QString& top, const QString& path) {
    if (::geteuid() != 0)
        return true; // nothing to hand over: the child is the same user
    QString current = QDir::cleanPath(path);
    const QString end = QDir::cleanPath(top);
    for (;;) {
        const QByteArray encoded = QFile::encodeName(current);
        if (::chown(encoded.constData(), kUnprivilegedUid, kUnprivilegedGid) != 0 ||
            ::chmod(encoded.constData(), 0755) != 0)
            return false;
        if (current == end || !current.startsWith(end))
            return current == end;
        current = QFileInfo(current).path();
    }
}

QString privateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0)
        return systemError("unshare(CLONE_NEWNS)");
    // Mounts made here must not travel back to the shared namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return systemError("making / private");
    return {};
}

} // namespace zv::test
