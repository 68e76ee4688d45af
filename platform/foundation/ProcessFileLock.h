#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <mutex>

namespace zv {

// The exclusive lock on one lock file, owned by this whole process rather than
// by one descriptor. An flock() belongs to an open file description, so two
// descriptors of one process on the same file shut each other out: a write
// made from inside another write would wait on itself. Here every user of a
// path in this process shares one descriptor; threads take turns through an
// in-process mutex, and the thread that holds the lock may take it again
// (counted). The descriptor is open only while the lock is held, so a
// process that knows thousands of lock files holds none of them idle. The
// lock file is never followed through a link and never a FIFO.
class ProcessFileLock {
public:
    enum class Outcome {
        Held,   // locked; call unlock() once for it
        Busy,   // another process or thread holds it
        Failed, // the lock file cannot be opened; the reason says why
    };

    // The one lock of this process on the lock file at path.
    static std::shared_ptr<ProcessFileLock> forPath(const QString& path);

    ~ProcessFileLock();
    ProcessFileLock(const ProcessFileLock&) = delete;
    ProcessFileLock& operator=(const ProcessFileLock&) = delete;

    const QString& path() const { return path_; }

    // Tries once, without waiting.
    Outcome tryLock(QString* error = nullptr);
    // Waits for the lock up to the timeout (command-line tools, and a quit).
    Outcome lock(std::chrono::milliseconds timeout, QString* error = nullptr);
    void unlock();

private:
    explicit ProcessFileLock(QString path);
    Outcome lockFile(std::chrono::steady_clock::time_point deadline, QString* error);
    bool openFile(QString* error);
    void closeFile();

    const QString path_;
    std::recursive_mutex mutex_;
    // Both belong to the thread that holds mutex_; fd_ is open only while held.
    int depth_ = 0;
    int fd_ = -1;
};

// Holds a ProcessFileLock for a scope.
class ProcessFileLockGuard {
public:
    ProcessFileLockGuard(ProcessFileLock& lock, ProcessFileLock::Outcome outcome)
        : lock_(outcome == ProcessFileLock::Outcome::Held ? &lock : nullptr) {}
    ~ProcessFileLockGuard() {
        if (lock_)
            lock_->unlock();
    }
    ProcessFileLockGuard(const ProcessFileLockGuard&) = delete;
    ProcessFileLockGuard& operator=(const ProcessFileLockGuard&) = delete;

private:
    ProcessFileLock* lock_;
};

} // namespace zv
