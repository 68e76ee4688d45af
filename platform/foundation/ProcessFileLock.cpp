#include "platform/foundation/ProcessFileLock.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace zv {
namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<QString, std::weak_ptr<ProcessFileLock>>& registry() {
    static std::map<QString, std::weak_ptr<ProcessFileLock>> locks;
    return locks;
}

// Waits one step of a poll (doubling up to 20 ms), never past the deadline;
// false once the deadline has come.
bool pauseBefore(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds& step) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
        return false;
    const auto wait = std::min<std::chrono::nanoseconds>(step, deadline - now);
    const timespec pause{0, static_cast<long>(wait.count())};
    ::nanosleep(&pause, nullptr);
    step = std::min(step * 2, std::chrono::milliseconds(20));
    return true;
}

QString systemError(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

std::shared_ptr<ProcessFileLock> ProcessFileLock::forPath(const QString& path) {
    const QString key = QFileInfo(path).absoluteFilePath();
    std::lock_guard guard(registryMutex());
    auto& locks = registry();
    if (const auto found = locks.find(key); found != locks.end())
        if (auto existing = found->second.lock())
            return existing;
    // Forget the paths whose locks are gone, so the map stays as small as the set in use.
    std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<ProcessFileLock> lock(new ProcessFileLock(key));
    locks[key] = lock;
    return lock;
}

ProcessFileLock::ProcessFileLock(QString path) : path_(std::move(path)) {}

ProcessFileLock::~ProcessFileLock() {
    closeFile();
}

bool ProcessFileLock::openFile(QString* error) {
    if (fd_ >= 0)
        return true;
    const QByteArray name = QFile::encodeName(path_);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0 && errno == EACCES) // another user's lock file still locks for reading
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (error)
            *error = systemError("cannot open the lock file", errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("the lock file is not a regular file");
        return false;
    }
    fd_ = fd;
    return true;
}

void ProcessFileLock::closeFile() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

ProcessFileLock::Outcome ProcessFileLock::lockFile(std::chrono::steady_clock::time_point deadline, QString* error) {
    // Holders keep the lock for one read and one write, a few milliseconds:
    // short polls keep a wait bounded without a thread or a signal.
    auto step = std::chrono::milliseconds(1);
    int reopened = 0;
    for (;;) {
        if (!openFile(error))
            return Outcome::Failed;
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            // The lock counts only on the file others open by that name: one
            // removed or replaced since it was opened locks nobody out.
            struct stat held {};
            struct stat named {};
            const bool same = ::fstat(fd_, &held) == 0 &&
                              ::stat(QFile::encodeName(path_).constData(), &named) == 0 &&
                              held.st_dev == named.st_dev && held.st_ino == named.st_ino;
            if (same)
                return Outcome::Held;
            closeFile();
            if (++reopened < 3)
                continue;
            if (error)
                *error = QStringLiteral("the lock file keeps being replaced");
            return Outcome::Failed;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (error)
                *error = systemError("cannot lock", errno);
            return Outcome::Failed;
        }
        if (!pauseBefore(deadline, step))
            return Outcome::Busy;
    }
}

ProcessFileLock::Outcome ProcessFileLock::tryLock(QString* error) {
    return lock(std::chrono::milliseconds(0), error);
}

ProcessFileLock::Outcome ProcessFileLock::lock(std::chrono::milliseconds timeout, QString* error) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Another thread of ours holds it for one read and one write: polled as
    // the file lock is, which keeps the wait bounded.
    auto step = std::chrono::milliseconds(1);
    while (!mutex_.try_lock()) {
        if (!pauseBefore(deadline, step))
            return Outcome::Busy;
    }
    if (depth_ > 0) {
        ++depth_;
        return Outcome::Held;
    }
    const Outcome outcome = lockFile(deadline, error);
    if (outcome == Outcome::Held) {
        depth_ = 1;
    } else {
        closeFile();
        mutex_.unlock();
    }
    return outcome;
}

void ProcessFileLock::unlock() {
    if (--depth_ == 0) {
        ::flock(fd_, LOCK_UN);
        closeFile();
    }
    mutex_.unlock();
}

} // namespace zv
