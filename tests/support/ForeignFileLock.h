#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zv::test {

// Another program's hold on a lock file: an open of its own, whose flock
// excludes the code under test as a second process would.
class ForeignFileLock {
public:
    explicit ForeignFileLock(const QString& lockFile) {
        QDir().mkpath(QFileInfo(lockFile).absolutePath());
        fd_ = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~ForeignFileLock() { release(); }
    ForeignFileLock(const ForeignFileLock&) = delete;
    ForeignFileLock& operator=(const ForeignFileLock&) = delete;

    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        held_ = false;
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace zv::test
